// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/DisplayLanguage.h"
#include "presentation/Localisation.h"
#include "support/ProgramTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace juce;

namespace
{
constexpr int signatureSentences = 10; // the entries of resources/SimplifiedChineseSignatures.lng

// Checks which language codes bring in the Chinese table, what TRANS then returns, and, on Linux
// and BSD, how locale names and environment variables become such a code. The mappings are one
// process-wide setting in JUCE, so the fixture clears them before and after each of its tests. The
// environment is shared by the process too, and ScopedEnvironment puts each variable back when its
// scope ends. The last test joins both halves: a locale in LANG becomes a code, and the code
// decides the language of the interface.
class LocalisationTest : public ::testing::Test
{
protected:
    // With no mappings set, TRANS returns its argument unchanged. Setting new mappings also
    // deletes the previous ones.
    void SetUp() override { LocalisedStrings::setCurrentMappings (nullptr); }
    void TearDown() override { LocalisedStrings::setCurrentMappings (nullptr); }
};

TEST_F (LocalisationTest, OnlyChineseForChinaInstallsTheTable)
{
    struct Case { const char* language; bool chinese; };
    // China has to be named as the region, in any letter case and with or without Hans. A bare
    // "zh-Hans" is not enough, and a leading space or an underscore rules the code out.
    const Case cases[] = {
        { "zh-CN", true },
        { "ZH-cn", true },
        { "zh-cn", true },
        { "zh-Hans-CN", true },
        { "ZH-HANS-CN", true },
        { "zh-TW", false },
        { "zh-SG", false },
        { "zh-HK", false },
        { "zh", false },
        { "zh-Hans", false },
        { "zh-Hant-TW", false },
        { "en-US", false },
        { "en", false },
        { "", false },
        { " zh-CN", false },
        { "zh_CN", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (String ("'") + c.language + "'");
        // SetUp runs once per test, not per case. Without this line the table installed for
        // "zh-CN" would still be current when "zh-TW" expects none.
        LocalisedStrings::setCurrentMappings (nullptr);

        EXPECT_EQ (Localisation::isChineseDisplayLanguage (c.language), c.chinese);
        EXPECT_EQ (Localisation::setUpLanguage (c.language), c.chinese);
        EXPECT_EQ (LocalisedStrings::getCurrentMappings() != nullptr, c.chinese);
        // "Update" is a key of the table, so it comes back unchanged exactly when no table is
        // installed.
        EXPECT_EQ (TRANS ("Update") == "Update", ! c.chinese);
    }
}

TEST_F (LocalisationTest, TableTranslatesEachEntryExactly)
{
    Localisation::installSimplifiedChinese();
    const auto* mappings = LocalisedStrings::getCurrentMappings();
    ASSERT_NE (mappings, nullptr);

    EXPECT_EQ (mappings->getMappings().size(), 12 + signatureSentences);
    // The header is information only; the brackets are part of it.
    EXPECT_EQ (mappings->getLanguageName(), "[SimplifiedChinese]");
    EXPECT_EQ (mappings->getCountryCodes(), StringArray ("[cn]"));

    for (const auto& entry : ProgramTexts::simplifiedChinese())
        EXPECT_EQ (TRANS (entry.english), entry.chinese) << entry.english;
}

TEST_F (LocalisationTest, TextsWithoutAnExactKeyStayEnglish)
{
    // The table has to be in place first; without it every text would stay English and the loop
    // would prove nothing.
    Localisation::installSimplifiedChinese();

    // Letter case, spaces and dots all count; the title's trailing space keeps it English.
    for (const auto* text : { "update", "UPDATE", "Update ", " Update", "Browse..", "Browse…",
                              "Firmware Update ", "Cancel", "" })
        EXPECT_EQ (TRANS (text), String (text)) << "'" << text << "'";
}

TEST_F (LocalisationTest, InstallingAgainReplacesTheMappings)
{
    LocalisedStrings::setCurrentMappings (new LocalisedStrings ("\"Update\" = \"x\"", false));
    EXPECT_EQ (TRANS ("Update"), "x");

    Localisation::installSimplifiedChinese();
    EXPECT_EQ (TRANS ("Update"), String::fromUTF8 ("更新"));
    EXPECT_EQ (LocalisedStrings::getCurrentMappings()->getMappings().size(), 12 + signatureSentences);
}

#if JUCE_LINUX || JUCE_BSD

TEST (DisplayLanguage, LocaleNamesBecomeLanguageAndCountryCodes)
{
    struct Case { const char* locale; const char* language; };
    // The encoding after the dot and the modifier after the @ are dropped, and the underscore
    // becomes a hyphen: "en_US.UTF-8@euro" gives "en-US". C, POSIX and names with nothing before
    // the dot give "en".
    const Case cases[] = {
        { "zh_CN.UTF-8", "zh-CN" },
        { "zh_CN", "zh-CN" },
        { "zh_CN.GB18030", "zh-CN" },
        { "zh_TW", "zh-TW" },
        { "zh_TW.UTF-8", "zh-TW" },
        { "zh_SG.UTF-8", "zh-SG" },
        { "en_US.UTF-8", "en-US" },
        { "en_US.UTF-8@euro", "en-US" },
        { "de_DE@euro", "de-DE" },
        { "sr_RS@latin", "sr-RS" },
        { "fr", "fr" },
        { "zh", "zh" },
        { "C", "en" },
        { "POSIX", "en" },
        { "C.UTF-8", "en" },
        { "", "en" },
        { ".UTF-8", "en" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DisplayLanguage::fromLocale (c.locale), c.language) << "'" << c.locale << "'";
}

/** Sets or clears one environment variable for a scope and restores it after. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const char* value) : name (nameToSet)
    {
        // The value is copied into a string because the pointer from getenv may not survive the
        // setenv below. An unset variable leaves previous empty, which is not the same as a
        // variable set to "".
        if (const auto* old = std::getenv (name))
            previous = old;

        // A nullptr removes the variable, while "" sets it to an empty value. The cases below use
        // both.
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object. String literals do.
    const char* name;
    std::optional<std::string> previous;
};

TEST (DisplayLanguage, FirstNonEmptyOfLcAllLcMessagesAndLang)
{
    struct Case { const char* lcAll; const char* lcMessages; const char* lang; const char* language; };
    // An empty variable is passed over like an unset one, but "C" is a value: in LC_ALL it gives
    // "en" although the other two name Chinese.
    const Case cases[] = {
        { "zh_CN.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "zh-CN" },
        { nullptr, "zh_CN.UTF-8", "en_US.UTF-8", "zh-CN" },
        { "", "zh_CN.UTF-8", "en_US.UTF-8", "zh-CN" },
        { "", "", "zh_CN.UTF-8", "zh-CN" },
        { nullptr, nullptr, "zh_TW.UTF-8", "zh-TW" },
        { "C", "zh_CN.UTF-8", "zh_CN.UTF-8", "en" },
        { nullptr, nullptr, nullptr, "en" },
        { "", "", "", "en" },
    };

    for (const auto& c : cases)
    {
        // The three objects end with each pass of the loop, so every case starts from the real
        // environment again.
        ScopedEnvironment all ("LC_ALL", c.lcAll), messages ("LC_MESSAGES", c.lcMessages), lang ("LANG", c.lang);
        EXPECT_EQ (DisplayLanguage::current(), c.language)
            << (c.lcAll ? c.lcAll : "unset") << " / " << (c.lcMessages ? c.lcMessages : "unset")
            << " / " << (c.lang ? c.lang : "unset");
    }
}

TEST_F (LocalisationTest, ChineseLocaleGivesTheChineseInterface)
{
    // LC_ALL and LC_MESSAGES come before LANG, so they are cleared; a value from the machine
    // running the test would otherwise win.
    ScopedEnvironment all ("LC_ALL", nullptr), messages ("LC_MESSAGES", nullptr), lang ("LANG", "zh_CN.UTF-8");

    EXPECT_TRUE (Localisation::setUpLanguage (DisplayLanguage::current()));
    EXPECT_EQ (TRANS ("Browse..."), String::fromUTF8 ("选择文件..."));
}

#endif
} // namespace
