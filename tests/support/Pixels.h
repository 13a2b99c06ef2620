// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** Renders a drawing into a fresh, fully transparent ARGB image. */
juce::Image renderInto (int width, int height, const std::function<void (juce::Graphics&)>& draw);

/** Counts the pixels of an image for which the predicate holds. */
int countPixels (const juce::Image&, const std::function<bool (juce::Colour)>& predicate);

/** Same alpha and colour channels, each within the tolerance. */
bool isNear (juce::Colour actual, juce::Colour expected, int tolerance);
