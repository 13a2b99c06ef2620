// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An application with one empty window: the baseline for size and start-up.
    Built a second time as BareAppDrawing, whose window draws what the command line
    asks (Drawing.h), so that the benchmark can tell the framework's own cost of
    drawing Pelloran's first picture from what Pelloran adds; BareApp's size stays
    that of the empty window. */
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
    /** The window's content for these command-line arguments, or none: defined by
        NoContent.cpp in BareApp and by Drawing.cpp in BareAppDrawing. */
    static std::unique_ptr<juce::Component> makeWindowContent (const juce::StringArray& args);

    std::unique_ptr<Window> window;
};
