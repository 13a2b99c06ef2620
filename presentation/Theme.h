// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "presentation/Palette.h"

#include <juce_graphics/juce_graphics.h>

// The program's palette (presentation/palette.txt), read by the look and feel and by
// the views that draw with it.
inline const juce::Colour COLOUR_ACCENT     { palette::accent };
inline const juce::Colour COLOUR_BACKGROUND { palette::background };
inline const juce::Colour COLOUR_GREY       { palette::grey };

// The look and feel draws the button carrying this component ID as a pill.
inline constexpr const char* ID_BTN_UPDATE = "ID_BTN_UPDATE";
