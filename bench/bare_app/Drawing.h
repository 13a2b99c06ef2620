// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The bare window's optional content: captions in a typeface read from a font
    file, and pictures read from SVG files through the framework's drawable. */
class Drawing : public juce::Component
{
public:
    /** The font may be left out (a default File); an unreadable file draws nothing. */
    Drawing (const juce::File& fontFile, const juce::Array<juce::File>& svgFiles);

    void paint (juce::Graphics& g) override;

private:
    juce::Typeface::Ptr typeface;
    std::vector<std::unique_ptr<juce::Drawable>> pictures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Drawing)
};
