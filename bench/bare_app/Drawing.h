// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** BareAppDrawing's window content, Pelloran's first picture drawn the plain
    framework way, as the command line asks:
      --text FONT      Pelloran's captions in a typeface made from the font file's bytes
      --picture SVG    a picture through the framework's drawable: the first fills
                       the window, a second sits top left (the background, the logo) */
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
