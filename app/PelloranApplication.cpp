// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PelloranApplication.h"

#include "app/MyLogger.h"
#include "app/ParentConsole.h"
#include "app/WindowIcon.h"
#include "panel/MainContentComponent.h"
#include "presentation/DisplayLanguage.h"

#include <PelloranVersion.h>

#include <cstdlib>

PelloranApplication::PelloranApplication (MidiPorts& ports)
    : midiPorts (ports)
{
}

const juce::String PelloranApplication::getApplicationName()    { return "Pelloran"; }
const juce::String PelloranApplication::getApplicationVersion() { return PELLORAN_VERSION_STRING; }
bool PelloranApplication::moreThanOneInstanceAllowed()          { return true; }

void PelloranApplication::initialise (const juce::String&)
{
    attachToParentConsole();

   #if JUCE_LINUX || JUCE_BSD
    // The first typeface the framework makes on Linux, even one made from memory,
    // has it open every installed font file to list them. Every text here is drawn
    // in the embedded typeface, which shows its own box for a character it lacks,
    // so that list is never read: a font path without fonts spares making it.
    // A font path set from outside is kept.
    setenv ("JUCE_FONT_PATH", "/dev/null", 0);
   #endif

    // Never deleted: it must outlive everything that may still log during shut-down.
    juce::Logger::setCurrentLogger (new MyLogger());

    // Translated before the table is installed, so the title stays English.
    const auto title = TRANS ("Firmware Update ") + getApplicationVersion();

    // The display language's table and the look and feel, both in place before the window.
    applicationLook = std::make_unique<ApplicationLook> (DisplayLanguage::current());
    mainWindow = std::make_unique<MainWindow> (title, midiPorts);
}

void PelloranApplication::shutdown()
{
    mainWindow = nullptr;
    applicationLook = nullptr; // after everything drawn with it, while the framework still runs
}

void PelloranApplication::anotherInstanceStarted (const juce::String&) {}

void PelloranApplication::systemRequestedQuit()
{
    quit();
}

PelloranApplication::MainWindow::MainWindow (const juce::String& title, MidiPorts& ports)
    : DocumentWindow (title,
                      juce::Desktop::getInstance().getDefaultLookAndFeel()
                          .findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton,
                      false)
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    setFullScreen (false);
    setContentOwned (new MainContentComponent (ports, NativeDialogs::platform()), true);
    centreWithSize (getWidth(), getHeight());

    // On the desktop only now, complete: there each style change above would make a
    // new native window and show it, so that a half-built window came and went.
    addToDesktop();
    setVisible (true);
}

juce::ComponentPeer* PelloranApplication::MainWindow::createNewPeer (int styleFlags, void* nativeWindowToAttachTo)
{
    auto* peer = DocumentWindow::createNewPeer (styleFlags, nativeWindowToAttachTo);
    WindowIcon::applyTo (*peer);
    return peer;
}

void PelloranApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
