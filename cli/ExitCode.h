// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** The program's exit status, the same for every command. */
enum ExitCode
{
    exitSuccess          = 0,
    exitUsageError       = 2,
    exitInvalidImage     = 3,   // invalid or unreadable image (pack: payload or output unusable)
    exitDeviceNotFound   = 4,
    exitUpdateError      = 5,
    exitUpdateTimeout    = 6,
    exitWrongDevice      = 7,   // the device names itself other than the image's devices
    exitSeveralDevices   = 8,   // more than one device matches, and nothing says which
    exitSomeDevicesFailed = 9,  // --all: some devices updated, others not
    exitSignatureRefused = 10,  // the image's signature is bad, or one is required and missing
    exitTranscriptIncomplete = 11, // otherwise a success, but --log or standard output could not be written whole
    // Stopped by a signal: 128 and its number, as a shell reports a program it ended.
    exitHangUp           = 129, // SIGHUP; the console window closed on Windows
    exitInterrupted      = 130, // Ctrl-C
    exitTerminated       = 143  // SIGTERM; log-off or shut-down on Windows
};

/** The table of exit codes, for --help and the README. */
juce::String exitCodeTable();

/** The short name of a result, e.g. "update timeout", as the JSON result carries it. */
juce::String exitCodeName (ExitCode code);

/** The transcript's last line, e.g. "result: exit 5 (update error), cause retries-exhausted:
    Update error: ...", the cause's name there for a failure that has one. */
juce::String resultLine (ExitCode code, const juce::String& message, const juce::String& cause = {});

/** A stop for one of the signal codes above: the update's one line, e.g. "Interrupted:
    the update was stopped at data packet 3 of 24 before it finished"; `where` is the
    core's words for where it stopped, if it had started. */
juce::String stopMessage (ExitCode signalCode, const juce::String& where = {});
