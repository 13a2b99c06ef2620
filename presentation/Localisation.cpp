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

    const auto signatures = juce::String::createStringFromData (BinaryData::SimplifiedChineseSignatures_lng,
                                                                BinaryData::SimplifiedChineseSignatures_lngSize);

    // Keys are matched exactly: "update" is not "Update". The framework owns
    // the mappings from here on.
    auto mappings = std::make_unique<juce::LocalisedStrings> (table, false);
    mappings->addStrings (juce::LocalisedStrings (signatures, false));
    juce::LocalisedStrings::setCurrentMappings (mappings.release());
}

bool setUpLanguage (const juce::String& displayLanguage)
{
    if (! isChineseDisplayLanguage (displayLanguage))
        return false;

    installSimplifiedChinese();
    return true;
}
} // namespace Localisation
