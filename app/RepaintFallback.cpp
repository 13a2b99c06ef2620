// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RepaintFallback.h"

#if JUCE_WINDOWS && ! PELLORAN_NO_REPAINT_FALLBACK
namespace
{
/** Hears of every repaint asked of a top-level window: all of them pass
    through its cached image on their way to the peer. (The framework's own
    OpenGL context learns of repaints the same way.) It caches nothing and
    paints the window exactly as the window paints itself. */
class RepaintWatch : public juce::CachedComponentImage
{
public:
    RepaintWatch (juce::Component& topLevelWindow, std::function<void()> onRepaintAsked)
        : window (topLevelWindow), repaintAsked (std::move (onRepaintAsked))
    {
    }

    void paint (juce::Graphics& g) override { window.paintEntireComponent (g, false); }
    bool invalidateAll() override { return asked(); }
    bool invalidate (const juce::Rectangle<int>&) override { return asked(); }
    void releaseResources() override {}

private:
    bool asked()
    {
        repaintAsked();
        return true; // the repaint goes on to the peer as it would have
    }

    juce::Component& window;
    std::function<void()> repaintAsked;
};
} // namespace

class RepaintFallback::Pump : private juce::Timer
{
public:
    explicit Pump (juce::Component& topLevelWindow)
        : window (topLevelWindow),
          blanks (&topLevelWindow, [this] { blankSeen = true; })
    {
        window.setCachedComponentImage (new RepaintWatch (window, [this] { repaintAsked(); }));
    }

    ~Pump() override
    {
        stopTimer();
        window.setCachedComponentImage (nullptr);
    }

private:
    void repaintAsked()
    {
        // Called on the message thread. A running timer already covers it.
        if (! isTimerRunning())
        {
            blankSeen = false;
            startTimer (intervalMs);
        }
    }

    void timerCallback() override
    {
        stopTimer();

        // Where blanks come, the framework has drawn it on one already.
        if (! blankSeen)
            if (auto* peer = window.getPeer())
                peer->performAnyPendingRepaintsNow();
    }

    // About 30 pictures a second: smooth enough for the progress bar.
    static constexpr int intervalMs = 33;

    juce::Component& window;
    juce::VBlankAttachment blanks;
    bool blankSeen = false;
};

RepaintFallback::RepaintFallback (juce::Component& topLevelWindow)
    : pump (std::make_unique<Pump> (topLevelWindow))
{
}
#else
class RepaintFallback::Pump
{
};

RepaintFallback::RepaintFallback (juce::Component&) {}
#endif

RepaintFallback::~RepaintFallback() = default;
