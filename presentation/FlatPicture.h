// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A vector picture kept as what painting it takes: the filled path of each
    shape, in painting order, and its view box. Drawn with a transform, it paints
    the pixels the framework's drawable of the same SVG paints with it, without
    the component a shape that drawable holds, or the memory and time it takes
    to build them.

    It reads SVG made of groups and filled rect, circle, polygon and path
    elements, with fill, fill-opacity, opacity and fill-rule inherited the way
    the framework's SVG reader inherits them. Anything else (strokes, transforms,
    styles, text, images, gradients, clip paths that cut into the picture) is
    left out: a picture using it needs the framework's drawable. */
class FlatPicture
{
public:
    FlatPicture() = default;

    /** Empty if the data is no SVG document. */
    static FlatPicture fromSvg (const void* data, size_t numBytes);

    /** The root's view box: the area the picture's coordinates refer to. */
    juce::Rectangle<float> getContentArea() const noexcept { return contentArea; }

    bool isEmpty() const noexcept { return fills.empty(); }

    void draw (juce::Graphics& g, const juce::AffineTransform& transform) const;

private:
    struct Fill
    {
        juce::Path path;
        juce::Colour colour;
    };

    class Reader;

    juce::Rectangle<float> contentArea;
    std::vector<Fill> fills;
};
