// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/Localisation.h"

#include <BinaryData.h>

namespace Localisation
{
bool isChineseDisplayLanguage (const juce::String& displayLanguage)
{
    return displayLanguage.equalsIgnoreCase ("zh-CN")
        || displayLanguage.equalsIgnoreCase ("zh-Hans-CN");
}

void installSimplifiedChinese()
{
    const auto table = juce::String::createStringFromData (BinaryData::SimplifiedChinese_lng,
                                                           BinaryData::SimplifiedChinese_lngSize);

    // Keys are matched exactly: "update" is not "Update". The framework owns
    // the mappings from here on.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (table, false));
}

bool setUpLanguage (const juce::String& displayLanguage)
{
    if (! isChineseDisplayLanguage (displayLanguage))
        return false;

    installSimplifiedChinese();
    return true;
}
} // namespace Localisation
