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

Font CustomLookAndFeel::getTextButtonFont (TextButton&, int buttonHeight)
{
    return Font (jmin (18.0f, (float) buttonHeight * 0.8f));
}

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
    // Nothing to show on an empty bar, and the stripe arithmetic below would
    // divide by its zero height.
    if (width <= 0 || height <= 0)
        return;

    if (width == height)
        drawCircularProgressBar (g, progressBar, textToShow);
    else
        drawLinearProgressBar (g, progressBar, width, height, progress, textToShow);
}

void CustomLookAndFeel::drawLinearProgressBar (Graphics& g, ProgressBar& progressBar, int width, int height,
                                               double progress, const String& textToShow)
{
    const auto background = progressBar.findColour (ProgressBar::backgroundColourId);
    const auto foreground = progressBar.findColour (ProgressBar::foregroundColourId);

    auto barBounds = progressBar.getLocalBounds().toFloat();
    const auto radius = (float) progressBar.getHeight() * 0.5f;

    g.setColour (background);
    g.fillRoundedRectangle (barBounds, radius);

    if (progress >= 0.0 && progress <= 1.0)
    {
        Path outline;
        outline.addRoundedRectangle (barBounds, radius);
        g.reduceClipRegion (outline);

        barBounds.setWidth (barBounds.getWidth() * (float) progress);
        g.setColour (foreground);
        g.fillRoundedRectangle (barBounds, radius);
    }
    else
    {
        // Outside 0..1 the length is unknown: slanted stripes that move with time.
        g.setColour (background);

        const auto stripeWidth = height * 2;
        const auto position = (int) (Time::getMillisecondCounter() / 15) % stripeWidth;

        Path stripes;

        for (auto x = (float) -position; x < (float) (width + stripeWidth); x += (float) stripeWidth)
            stripes.addQuadrilateral (x, 0.0f,
                                      x + (float) stripeWidth * 0.5f, 0.0f,
                                      x, (float) height,
                                      x - (float) stripeWidth * 0.5f, (float) height);

        // The stripes take the foreground only where the rounded bar is.
        Image barShape (Image::ARGB, width, height, true);

        {
            Graphics shapeGraphics (barShape);
            shapeGraphics.setColour (foreground);
            shapeGraphics.fillRoundedRectangle (barBounds, radius);
        }

        // The stripe path runs past both ends and the fill tiles, so keep
        // the pattern inside the bar even when the caller does not clip.
        g.reduceClipRegion (0, 0, width, height);
        g.setTiledImageFill (barShape, 0, 0, 0.85f);
        g.fillPath (stripes);
    }

    if (textToShow.isNotEmpty())
    {
        g.setColour (Colours::lightgrey);
        g.setFont ((float) height * 0.6f);
        g.drawText (textToShow, 0, 0, width, height, Justification::centred, false);
    }
}

void CustomLookAndFeel::drawCircularProgressBar (Graphics& g, ProgressBar& progressBar, const String& textToShow)
{
    const auto background = progressBar.findColour (ProgressBar::backgroundColourId);
    const auto foreground = progressBar.findColour (ProgressBar::foregroundColourId);

    const auto bounds = progressBar.getLocalBounds().reduced (2, 2).toFloat();
    const auto centreX = bounds.getCentreX();
    const auto centreY = bounds.getCentreY();
    const auto radiusX = bounds.getWidth() * 0.5f;
    const auto radiusY = bounds.getHeight() * 0.5f;

    const auto rotation = (float) ((Time::getMillisecondCounter() / 10) % 360);
    const auto turn = rotation / 360.0f;

    // The arc grows during the second quarter turn and shrinks over the second half.
    constexpr auto minimumArc = 22.5f;
    constexpr auto growth = 315.0f;

    auto start = rotation;
    auto end = start + minimumArc;

    if (turn >= 0.25f && turn < 0.5f)
    {
        end = start + minimumArc + growth * (turn * 4.0f - 1.0f);
    }
    else if (turn >= 0.5f && turn <= 1.0f)
    {
        end = start + minimumArc + growth;
        start = end - minimumArc - growth * (1.0f - (turn * 2.0f - 1.0f));
    }

    g.setColour (background);
    Path track;
    track.addCentredArc (centreX, centreY, radiusX, radiusY, 0.0f, 0.0f, MathConstants<float>::twoPi, true);
    g.strokePath (track, PathStrokeType (4.0f));

    g.setColour (foreground);
    Path arc;
    arc.addCentredArc (centreX, centreY, radiusX, radiusY, 0.0f,
                       degreesToRadians (start), degreesToRadians (end), true);
    arc.applyTransform (AffineTransform::rotation (turn * MathConstants<float>::pi * 2.25f, centreX, centreY));
    g.strokePath (arc, PathStrokeType (4.0f));

    if (textToShow.isNotEmpty())
    {
        g.setColour (progressBar.findColour (TextButton::textColourOffId));
        g.setFont (Font (12.0f, Font::italic));
        g.drawText (textToShow, bounds, Justification::centred, false);
    }
}
