// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ExitCode.h"

namespace
{
constexpr ExitCode allCodes[] { exitSuccess, exitUsageError, exitInvalidImage, exitDeviceNotFound,
                                exitUpdateError, exitUpdateTimeout, exitInterrupted };

const char* describe (ExitCode code)
{
    switch (code)
    {
        case exitSuccess:        return "success";
        case exitUsageError:     return "usage error";
        case exitInvalidImage:   return "invalid or unreadable image";
        case exitDeviceNotFound: return "device not found";
        case exitUpdateError:    return "update error";
        case exitUpdateTimeout:  return "update timeout";
        case exitInterrupted:    return "interrupted";
    }

    return "unknown";
}
} // namespace

juce::String exitCodeName (ExitCode code)
{
    return describe (code);
}

juce::String exitCodeTable()
{
    juce::String table ("Exit codes:\n");

    for (auto code : allCodes)
        table << "  " << juce::String ((int) code).paddedLeft (' ', 3) << "  " << describe (code) << "\n";

    return table;
}
