// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** The language of the user's interface, as a language code with an optional
    country code: "zh-CN", "en-US", "en". */
namespace DisplayLanguage
{
juce::String current();

#if JUCE_LINUX || JUCE_BSD
// The framework answers with English names here ("Chinese-China"), so the
// code form is taken from the POSIX locale instead.

/** "zh_CN.UTF-8" gives "zh-CN"; "C", "POSIX" or nothing gives "en". */
juce::String fromLocale (const juce::String& localeName);

/** The locale that decides message texts: the first set and non-empty of
    LC_ALL, LC_MESSAGES and LANG. */
juce::String localeFromEnvironment();
#endif
} // namespace DisplayLanguage
