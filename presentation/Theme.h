// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// The program's palette, read by the look and feel and by the views that draw with it.
inline const juce::Colour COLOUR_ACCENT     { 0xFF5EACF5u }; // light blue
inline const juce::Colour COLOUR_BACKGROUND { 0xFF222327u }; // near black
inline const juce::Colour COLOUR_GREY       { 0xFF4C4C4Cu }; // dark grey

// The look and feel draws the button carrying this component ID as a pill.
inline constexpr const char* ID_BTN_UPDATE = "ID_BTN_UPDATE";
