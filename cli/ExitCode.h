// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** The program's exit status, the same for every command. */
enum ExitCode
{
    exitSuccess        = 0,
    exitUsageError     = 2,
    exitInvalidImage   = 3,   // invalid or unreadable image (pack: payload or output unusable)
    exitDeviceNotFound = 4,
    exitUpdateError    = 5,
    exitUpdateTimeout  = 6,
    exitInterrupted    = 130  // Ctrl-C, as a shell reports a program ended by SIGINT
};

/** The table of exit codes, for --help and the README. */
juce::String exitCodeTable();

/** The short name of a result, e.g. "update timeout", as the JSON result carries it. */
juce::String exitCodeName (ExitCode code);
