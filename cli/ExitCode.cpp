// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ExitCode.h"

#include "core/TranscriptFormat.h"

namespace
{
constexpr ExitCode allCodes[] { exitSuccess, exitUsageError, exitInvalidImage, exitDeviceNotFound,
                                exitUpdateError, exitUpdateTimeout, exitWrongDevice, exitSeveralDevices,
                                exitSomeDevicesFailed, exitSignatureRefused, exitTranscriptIncomplete, exitHangUp, exitInterrupted,
                                exitTerminated };

const char* describe (ExitCode code)
{
    switch (code)
    {
        case exitSuccess:           return "success";
        case exitUsageError:        return "usage error";
        case exitInvalidImage:      return "invalid or unreadable image";
        case exitDeviceNotFound:    return "device not found";
        case exitUpdateError:       return "update error";
        case exitUpdateTimeout:     return "update timeout";
        case exitWrongDevice:       return "wrong device";
        case exitSeveralDevices:    return "several devices";
        case exitSomeDevicesFailed: return "some devices failed";
        case exitSignatureRefused:  return "signature refused";
        case exitTranscriptIncomplete: return "transcript incomplete";
        case exitHangUp:            return "hung up";
        case exitInterrupted:       return "interrupted";
        case exitTerminated:        return "terminated";
    }

    return "unknown";
}

const char* explain (ExitCode code)
{
    switch (code)
    {
        case exitWrongDevice:       return " (the device's own name is none of the image's)";
        case exitSeveralDevices:    return " (choose one with --port, or --all)";
        case exitSomeDevicesFailed: return " (--all: others succeeded)";
        case exitSignatureRefused:  return " (bad, untrusted or required and missing)";
        case exitTranscriptIncomplete: return " (the command succeeded, but --log or standard output could not be written whole)";
        case exitHangUp:            return " (SIGHUP, console closed)";
        case exitInterrupted:       return " (Ctrl-C)";
        case exitTerminated:        return " (SIGTERM)";
        case exitSuccess:
        case exitUsageError:
        case exitInvalidImage:
        case exitDeviceNotFound:
        case exitUpdateError:
        case exitUpdateTimeout:     break;
    }

    return "";
}
} // namespace

juce::String exitCodeName (ExitCode code)
{
    return describe (code);
}

juce::String exitCodeTable()
{
    juce::String table ("Exit codes:\n");

    // Numbers are right-aligned to three places so that the names line up: a one-digit code gets
    // two extra spaces, a three-digit code none.
    for (auto code : allCodes)
        table << "  " << juce::String ((int) code).paddedLeft (' ', 3) << "  " << describe (code) << explain (code) << "\n";

    // Ends with a line break, which the command line's help trims off before using the table as
    // its footer.
    return table;
}

juce::String resultLine (ExitCode code, const juce::String& message, const juce::String& cause)
{
    return transcript_format::result + juce::String ((int) code) + " (" + exitCodeName (code) + ")"
         + (cause.isNotEmpty() ? transcript_format::causeWord + cause : juce::String())
         + (message.isNotEmpty() ? ": " + message : juce::String());
}

juce::String stopMessage (ExitCode signalCode, const juce::String& where)
{
    const juce::String why = signalCode == exitHangUp       ? "Hung up"
                           : signalCode == exitTerminated   ? "Terminated"
                                                            : "Interrupted";
    return why + ": the update was " + (where.isNotEmpty() ? where : juce::String ("stopped before it finished"));
}
