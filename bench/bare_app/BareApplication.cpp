// SPDX-License-Identifier: GPL-3.0-or-later
#include "BareApplication.h"

// Opens one fixed-size window at start-up, holding whatever component makeWindowContent() gives
// for the command line, and quits when that window is closed. The close button takes the same path
// as a quit asked by the system, through systemRequestedQuit(); shutdown() then destroys the
// window while the framework still runs.
const juce::String BareApplication::getApplicationName()    { return "BareApp"; }
const juce::String BareApplication::getApplicationVersion() { return "1.0.0"; }
bool BareApplication::moreThanOneInstanceAllowed()          { return true; }

void BareApplication::initialise (const juce::String&)
{
    window = std::make_unique<Window> (makeWindowContent (getCommandLineParameterArray()));
}

void BareApplication::shutdown()
{
    window = nullptr;
}

void BareApplication::systemRequestedQuit()
{
    quit();
}

BareApplication::Window::Window (std::unique_ptr<juce::Component> content)
    : DocumentWindow ("Bare App",
                      juce::Desktop::getInstance().getDefaultLookAndFeel()
                          .findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton,
                      true)
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    // Null content leaves the window empty; otherwise the window takes ownership.
    if (content != nullptr)
        setContentOwned (content.release(), true);
    centreWithSize (400, 200);
    setVisible (true);
}

void BareApplication::Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
