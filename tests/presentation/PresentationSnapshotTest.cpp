// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/ApplicationLook.h"
#include "presentation/CustomLookAndFeel.h"
#include "presentation/Theme.h"
#include "support/HeadlessWindow.h"

#include <gtest/gtest.h>

using namespace juce;

namespace
{
// Set PELLORAN_PRESENTATION_PNG=/some/file.png to get a picture of the style
// (buttons, editors, bars, Chinese captions) for a person to look at.
constexpr auto outputVariable = "PELLORAN_PRESENTATION_PNG";

// Calls the look-and-feel's paint methods directly, so hover and press are plain arguments and no
// mouse events are needed. The saved state undoes the shift of origin, which is relative: without
// it, a button for 130, 20 drawn after one at 20, 20 would land at 150, 40.
void drawButtonState (Graphics& g, CustomLookAndFeel& lookAndFeel, TextButton& button,
                      Point<int> at, bool over, bool down)
{
    Graphics::ScopedSaveState state (g);
    g.setOrigin (at);
    lookAndFeel.drawButtonBackground (g, button, button.findColour (TextButton::buttonColourId), over, down);
    lookAndFeel.drawButtonText (g, button, over, down);
}

void drawComponent (Graphics& g, Component& component, Point<int> at)
{
    Graphics::ScopedSaveState state (g);
    g.setOrigin (at);
    // Paints the component with its children, without needing it on screen. The true leaves out
    // the component's own alpha.
    component.paintEntireComponent (g, true);
}

void drawCaption (Graphics& g, const String& text, int y)
{
    g.setColour (Colours::lightgrey);
    g.setFont (18.0f);
    g.drawText (text, 20, y, 440, 24, Justification::centredLeft, false);
}

Image renderSheet (CustomLookAndFeel& lookAndFeel)
{
    Image sheet (Image::ARGB, 480, 440, true);
    Graphics g (sheet);
    g.fillAll (COLOUR_BACKGROUND);

    // TRANS looks its text up at this moment, so the language has to be installed before the sheet
    // is rendered.
    TextButton update (TRANS ("Update"));
    update.setComponentID (ID_BTN_UPDATE);
    update.setColour (TextButton::textColourOffId, COLOUR_BACKGROUND);
    update.setSize (90, 30);

    drawButtonState (g, lookAndFeel, update, { 20, 20 }, false, false);
    drawButtonState (g, lookAndFeel, update, { 130, 20 }, true, false);
    drawButtonState (g, lookAndFeel, update, { 240, 20 }, true, true);
    // The disabled button gets the same over and down flags as the one before it, so any
    // difference between the two comes from the enabled state.
    update.setEnabled (false);
    drawButtonState (g, lookAndFeel, update, { 350, 20 }, true, true);

    TextButton browse (TRANS ("Browse..."));
    browse.setColour (TextButton::textColourOffId, COLOUR_ACCENT);
    browse.setSize (90, 35);
    drawButtonState (g, lookAndFeel, browse, { 270, 70 }, false, false);

    TextEditor fileName;
    fileName.setSize (230, 35);
    fileName.setJustification (Justification::centredLeft);
    fileName.setTextToShowWhenEmpty (TRANS ("Select Firmware"), Colours::slategrey);
    fileName.setIndents (5, 7);
    fileName.setFont (lookAndFeel.getTextButtonFont (browse, 35));
    // No text is set, so the editor shows its placeholder.
    fileName.setEnabled (false);
    drawComponent (g, fileName, { 20, 70 });

    // Keyboard focus needs a component inside a window. The editor is declared after the window,
    // so it is destroyed first and takes itself out of its parent.
    HeadlessWindow window;
    TextEditor typing;
    window.addAndMakeVisible (typing);
    typing.setBounds (0, 0, 230, 35);
    typing.setFont (lookAndFeel.getTextButtonFont (browse, 35));
    typing.setText ("firmware-1.3.bin");
    typing.grabKeyboardFocus();
    drawComponent (g, typing, { 20, 120 });

    // ProgressBar keeps a reference to this variable, so it is declared first and outlives the
    // bar. The progress drawn below is passed in directly and does not come from it.
    double value = 0.0;
    ProgressBar bar (value);
    bar.setSize (360, 27);
    // A value outside 0 to 1, such as -1, is JUCE's sign for progress of unknown length.
    const std::pair<double, const char*> bars[] = { { 0.0, "0%" }, { 0.5, "50%" }, { 1.0, "100%" }, { -1.0, "" } };
    auto y = 170;

    for (const auto& [progress, text] : bars)
    {
        Graphics::ScopedSaveState state (g);
        g.setOrigin ({ 20, y });
        lookAndFeel.drawProgressBar (g, bar, 360, 27, progress, text);
        // Each bar is 27 high with a gap of 10. The rows start at 170, 207, 244 and 281, and the
        // last ends at 308, above the captions at 320.
        y += 37;
    }

    drawCaption (g, TRANS ("Select Firmware...") + "  " + TRANS ("Invalid Firmware") + "  " + TRANS ("Info"), 320);
    drawCaption (g, TRANS ("Update succeed") + "  " + TRANS ("Update error") + "  " + TRANS ("Update timeout"), 350);
    drawCaption (g, TRANS ("Device not found") + "  AB-1 1.3  100%", 380);

    return sheet;
}

TEST (PresentationSnapshot, WritesAPictureOfTheStyleWhenAsked)
{
    const auto path = SystemStats::getEnvironmentVariable (outputVariable, {});

    // Without the variable there is nowhere to write, so an ordinary run skips the test here.
    if (path.isEmpty())
        GTEST_SKIP() << "set " << outputVariable << " to write the picture";

    const auto chinese = SystemStats::getEnvironmentVariable ("PELLORAN_PRESENTATION_LANGUAGE", "zh-CN");
    // Declared outside the block because the picture is still needed after the look has gone.
    Image sheet;

    {
        ApplicationLook look (chinese); // as the application sets up
        sheet = renderSheet (look.getLookAndFeel());
    }

    // The mappings and the typeface cache belong to the whole process, so both are cleared for the
    // tests that follow.
    LocalisedStrings::setCurrentMappings (nullptr);
    Typeface::clearTypefaceCache();

    const File file (path);
    // FileOutputStream continues at the end of an existing file, so without the deletion a new
    // picture would be appended to the old one.
    file.deleteFile();
    FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << path;
    EXPECT_TRUE (PNGImageFormat().writeImageToStream (sheet, out));
}
} // namespace
