// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An application with one empty window: the baseline for size and start-up.

    Given options, the window draws what Pelloran's first picture draws, the plain
    framework way, so that the benchmark can tell the framework's own cost of
    drawing text and pictures from what Pelloran adds:
      --text FONT      a few captions in a typeface made from the font file's bytes
      --picture SVG    a picture through the framework's drawable: the first fills
                       the window, a second sits top left (the background, the logo) */
class BareApplication : public juce::JUCEApplication
{
public:
    BareApplication() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** The same kind of window as Pelloran's, with no content (or the drawing). */
    class Window : public juce::DocumentWindow
    {
    public:
        explicit Window (std::unique_ptr<juce::Component> content);
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
    };

private:
    std::unique_ptr<Window> window;
};
