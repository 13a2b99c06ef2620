// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/CustomLookAndFeel.h"

#include "presentation/Theme.h"

#include <BinaryData.h>

using namespace juce;

namespace
{
// Amber outline of an editor that is being typed into.
const Colour focusedEditorOutline { 0xAAE19F11u };

/** Hover feedback: only a pointer over the button changes its colour, so a
    button held down from the keyboard keeps its base colour. */
Colour withHoverRule (Colour base, bool mouseOver, bool down)
{
    if (! mouseOver)
        return base;

    if (down)
        return base.brighter (0.4f);

    return base.getBrightness() > 0.5f ? base.darker (0.1f) : base.brighter (0.1f);
}
} // namespace

CustomLookAndFeel::CustomLookAndFeel()
{
    setColour (TextEditor::outlineColourId, COLOUR_ACCENT);
    setColour (TextEditor::textColourId, COLOUR_GREY);
    setColour (TextButton::textColourOnId, COLOUR_ACCENT);
    setColour (TextEditor::backgroundColourId, Colours::transparentBlack);
    setColour (ProgressBar::foregroundColourId, COLOUR_ACCENT);
    setColour (ProgressBar::backgroundColourId, COLOUR_ACCENT.withBrightness (0.3f));
    setColour (TextButton::buttonColourId, Colours::grey);

    embeddedTypeface = Typeface::createSystemTypefaceFor (BinaryData::NotoSansCJKscLight_ttf,
                                                          (size_t) BinaryData::NotoSansCJKscLight_ttfSize);

    // Fonts resolved before this style existed would otherwise keep a system
    // typeface from the framework's cache, and Chinese text would show boxes.
    Typeface::clearTypefaceCache();
}

CustomLookAndFeel::~CustomLookAndFeel() = default;

Typeface::Ptr CustomLookAndFeel::getTypefaceForFont (const Font& font)
{
    // The framework requires a typeface here; an unreadable font must not
    // take every text drawing down with it.
    if (embeddedTypeface == nullptr)
        return LookAndFeel_V4::getTypefaceForFont (font);

    return embeddedTypeface;
}

// Departs from LookAndFeel_V4::drawButtonBackground (a rounded, filled rectangle): the
// Update button is an accent pill, grey when disabled; any other is a one-pixel accent outline.
void CustomLookAndFeel::drawButtonBackground (Graphics& g, Button& button, const Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto width = button.getWidth();
    const auto height = button.getHeight();

    if (button.getComponentID() == ID_BTN_UPDATE)
    {
        const auto cornerSize = jmin ((float) width * 0.5f, (float) height * 0.5f);
        const auto colour = button.isEnabled()
                                ? withHoverRule (COLOUR_ACCENT, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown)
                                : Colours::grey;

        g.setColour (colour);
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerSize);
        return;
    }

    g.setColour (withHoverRule (COLOUR_ACCENT, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.drawRect (0, 0, width, height, 1);
}

// LookAndFeel_V4::getTextButtonFont's rule, with larger captions: 0.8 of the height, up to 18.
Font CustomLookAndFeel::getTextButtonFont (TextButton&, int buttonHeight)
{
    return Font (jmin (18.0f, (float) buttonHeight * 0.8f));
}

// Adapts LookAndFeel_V4::drawTextEditorOutline: always one pixel, amber while being edited,
// and drawn on a disabled editor too (the file-name field is one).
void CustomLookAndFeel::drawTextEditorOutline (Graphics& g, int width, int height, TextEditor& editor)
{
    const auto beingEdited = editor.isEnabled() && editor.hasKeyboardFocus (true) && ! editor.isReadOnly();

    g.setColour (beingEdited ? focusedEditorOutline
                             : editor.findColour (TextEditor::outlineColourId, false));
    g.drawRect (0, 0, width, height, 1);
}

void CustomLookAndFeel::drawProgressBar (Graphics& g, ProgressBar& progressBar, int width, int height,
                                         double progress, const String& textToShow)
{
    // Nothing to show on an empty bar, and the framework's stripes would divide by its
    // zero height.
    if (width <= 0 || height <= 0)
        return;

    // A square bar is the framework's circular one as it stands (the program shows none).
    if (width == height)
        LookAndFeel_V4::drawProgressBar (g, progressBar, width, height, progress, textToShow);
    else
        drawLinearProgressBar (g, progressBar, width, height, progress, textToShow);
}

// Adapts LookAndFeel_V4's linear bar, drawn by the framework: its stripes of an unknown
// length are kept inside the bar without the caller's clip, and its text is light grey.
void CustomLookAndFeel::drawLinearProgressBar (Graphics& g, ProgressBar& progressBar, int width, int height,
                                               double progress, const String& textToShow)
{
    // The stripe path runs past both ends and its fill tiles.
    g.reduceClipRegion (0, 0, width, height);
    LookAndFeel_V4::drawProgressBar (g, progressBar, width, height, progress, {});

    if (textToShow.isNotEmpty())
    {
        g.setColour (Colours::lightgrey);
        g.setFont ((float) height * 0.6f);
        g.drawText (textToShow, 0, 0, width, height, Justification::centred, false);
    }
}
