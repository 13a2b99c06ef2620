// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The texts the program shows, as the tests expect them. */
namespace ProgramTexts
{
struct Translation
{
    juce::String english, chinese;
};

/** The embedded Simplified Chinese table, entry by entry, in file order. */
inline std::vector<Translation> simplifiedChinese()
{
    const auto u = [] (const char* text) { return juce::String::fromUTF8 (text); };

    return {
        { "Updating", u ("正在更新") },
        { "Browse...", u ("选择文件...") },
        { "Update", u ("更新") },
        { "Select Firmware", u ("选择固件") },
        { "Info", u ("提示") },
        { "Update succeed", u ("更新成功") },
        { "Update timeout", u ("更新超时") },
        { "Update error", u ("更新错误") },
        { "Device not found", u ("未找到设备") },
        { "Select Firmware...", u ("选择固件...") },
        { "Invalid Firmware", u ("无效的固件") },
        { "Firmware Update", u ("固件升级") },
    };
}

/** Every English text that passes through translation. The window title
    carries a trailing space and is never found in the table. */
inline juce::StringArray english()
{
    return { "Browse...", "Update", "Select Firmware", "Select Firmware...", "Invalid Firmware",
             "Info", "Update succeed", "Update error", "Update timeout", "Device not found",
             "Firmware Update " };
}
} // namespace ProgramTexts
