// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Pixels.h"

#include <cstdlib>

// Gives drawing tests an image to paint into and two ways to judge it: a pixel count under a
// predicate, and a colour comparison with a tolerance for use in such predicates. The returned
// image shares the pixels that were drawn on, so nothing is rendered twice.
juce::Image renderInto (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& predicate)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                ++count;

    return count;
}

bool isNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // The limit is inclusive: with tolerance 2, 100 matches 102 but not 103.
    const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    return close (actual.getAlpha(), expected.getAlpha())
        && close (actual.getRed(), expected.getRed())
        && close (actual.getGreen(), expected.getGreen())
        && close (actual.getBlue(), expected.getBlue());
}
