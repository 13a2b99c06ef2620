// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** The choice between the English interface and the embedded Simplified
    Chinese table. */
namespace Localisation
{
/** True for "zh-CN" and "zh-Hans-CN" in any letter case: other Chinese
    variants stay English, as the table is Simplified Chinese for China. */
bool isChineseDisplayLanguage (const juce::String& displayLanguage);

/** Makes the embedded table the framework's current mappings. */
void installSimplifiedChinese();

/** Installs the table when the display language asks for it, and answers
    whether it did. Call it before any visible text is set. */
bool setUpLanguage (const juce::String& displayLanguage);
} // namespace Localisation
