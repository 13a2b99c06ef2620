// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/RepaintFallback.h"
#include "presentation/ApplicationLook.h"
#include "ports/MidiPorts.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application object: installs the logger, sets up the application-wide look
    and owns the one main window. */
class PelloranApplication : public juce::JUCEApplication
{
public:
    /** The product talks to the system's MIDI ports; a demo build may hand in others. */
    explicit PelloranApplication (MidiPorts& ports = MidiPorts::system());

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** The fixed-size top-level window that holds the update panel. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& title, MidiPorts& ports);
        void closeButtonPressed() override;

    protected:
        /** Each new peer gets the icon before anything can show it: the framework
            shows a window from more places than setVisible() (toFront() after a
            style change, for one). */
        juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindowToAttachTo) override;

    private:
        RepaintFallback repaintFallback { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    MidiPorts& midiPorts;
    std::unique_ptr<ApplicationLook> applicationLook;
    std::unique_ptr<MainWindow> mainWindow;
};
