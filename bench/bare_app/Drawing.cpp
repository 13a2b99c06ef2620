// SPDX-License-Identifier: GPL-3.0-or-later
#include "Drawing.h"
#include "BareApplication.h"

std::unique_ptr<juce::Component> BareApplication::makeWindowContent (const juce::StringArray& args)
{
    const auto filesAfter = [&args] (const char* option)
    {
        juce::Array<juce::File> files;
        for (int i = 0; i + 1 < args.size(); ++i)
            if (args[i] == option)
                files.add (juce::File::getCurrentWorkingDirectory().getChildFile (args[i + 1]));
        return files;
    };
    const auto fontFile = filesAfter ("--text").getFirst();

   #if JUCE_LINUX
    // As Pelloran does: a typeface made from bytes needs none of the installed fonts.
    if (fontFile != juce::File())
        setenv ("JUCE_FONT_PATH", "/dev/null", 0);
   #endif

    return std::make_unique<Drawing> (fontFile, filesAfter ("--picture"));
}

Drawing::Drawing (const juce::File& fontFile, const juce::Array<juce::File>& svgFiles)
{
    if (fontFile.existsAsFile())
    {
        juce::MemoryBlock fontData;
        if (fontFile.loadFileAsData (fontData))
            typeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
    }

    for (const auto& svgFile : svgFiles)
        if (auto picture = juce::Drawable::createFromSVGFile (svgFile))
            pictures.push_back (std::move (picture));

    setSize (400, 200);  // Pelloran's panel
}

void Drawing::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    // The first fills the window, as a background; the others sit top left, as a logo.
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        const auto area = i == 0 ? getLocalBounds().toFloat() : juce::Rectangle<float> (20.0f, 15.0f, 120.0f, 30.0f);
        pictures[i]->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
    }

    if (typeface != nullptr)
    {
        // As many captions, in the same sizes, as Pelloran's first picture shows.
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (typeface).withHeight (15.0f));
        g.drawText ("Select Firmware", 20, 60, 260, 30, juce::Justification::centredLeft);
        g.drawText ("Browse...", 290, 60, 90, 30, juce::Justification::centred);
        g.drawText ("Update", 150, 130, 100, 36, juce::Justification::centred);
    }
}
