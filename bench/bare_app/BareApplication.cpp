// SPDX-License-Identifier: GPL-3.0-or-later
#include "BareApplication.h"
#include "Drawing.h"

const juce::String BareApplication::getApplicationName()    { return "BareApp"; }
const juce::String BareApplication::getApplicationVersion() { return "1.0.0"; }
bool BareApplication::moreThanOneInstanceAllowed()          { return true; }

void BareApplication::initialise (const juce::String&)
{
    const auto args = getCommandLineParameterArray();
    const auto filesAfter = [&args] (const char* option)
    {
        juce::Array<juce::File> files;
        for (int i = 0; i + 1 < args.size(); ++i)
            if (args[i] == option)
                files.add (juce::File::getCurrentWorkingDirectory().getChildFile (args[i + 1]));
        return files;
    };
    const auto fontFile = filesAfter ("--text").getFirst();
    const auto svgFiles = filesAfter ("--picture");

   #if JUCE_LINUX
    // As Pelloran does: a typeface made from bytes needs none of the installed fonts.
    if (fontFile != juce::File())
        setenv ("JUCE_FONT_PATH", "/dev/null", 0);
   #endif

    std::unique_ptr<juce::Component> content;
    if (fontFile != juce::File() || ! svgFiles.isEmpty())
        content = std::make_unique<Drawing> (fontFile, svgFiles);

    window = std::make_unique<Window> (std::move (content));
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
    if (content != nullptr)
        setContentOwned (content.release(), true);
    centreWithSize (400, 200);
    setVisible (true);
}

void BareApplication::Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
