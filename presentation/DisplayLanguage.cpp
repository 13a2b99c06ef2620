// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/DisplayLanguage.h"

namespace DisplayLanguage
{
#if JUCE_LINUX || JUCE_BSD

juce::String fromLocale (const juce::String& localeName)
{
    // language[_territory][.codeset][@modifier]
    const auto name = localeName.upToFirstOccurrenceOf ("@", false, false)
                          .upToFirstOccurrenceOf (".", false, false)
                          .trim();

    // The codeset is already cut off, so "C.UTF-8" also ends here as "C".
    if (name.isEmpty() || name == "C" || name == "POSIX")
        return "en";

    // Localisation compares against hyphenated codes, so "zh_CN" would not match there.
    return name.replaceCharacter ('_', '-');
}

juce::String localeFromEnvironment()
{
    // The order is the precedence: LC_ALL overrides the other two.
    for (auto* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});

        // A variable set to nothing counts as unset.
        if (value.isNotEmpty())
            return value;
    }

    // fromLocale turns this into "en".
    return {};
}

juce::String current()
{
    return fromLocale (localeFromEnvironment());
}

#else

juce::String current()
{
    return juce::SystemStats::getDisplayLanguage();
}

#endif
} // namespace DisplayLanguage
