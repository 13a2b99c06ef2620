// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's visual style: accent colours, the embedded typeface for
    every font, the pill-shaped Update button and the rounded progress bar. */
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Clears the framework's typeface cache after loading the embedded font, so fonts resolved
    // earlier are looked up again through getTypefaceForFont.
    CustomLookAndFeel();
    ~CustomLookAndFeel() override;

    // Ignores the requested name and style, and falls back to LookAndFeel_V4 only when the
    // embedded font could not be loaded.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Draws nothing without width or height; equal sides give the circular form, all others go to
    // drawLinearProgressBar.
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height,
                          double progress, const juce::String& textToShow) override;

private:
    void drawLinearProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height,
                                double progress, const juce::String& textToShow);

    // Null when the font data is unreadable.
    juce::Typeface::Ptr embeddedTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel)
};
