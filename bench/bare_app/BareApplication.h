// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An application with one empty window: the baseline for size and start-up. */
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

    /** The same kind of window as Pelloran's, with no content. */
    class Window : public juce::DocumentWindow
    {
    public:
        Window();
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
    };

private:
    std::unique_ptr<Window> window;
};
