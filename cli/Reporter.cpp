// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Reporter.h"

#include "cli/FileKind.h"

#include <cerrno>

// Writes warnings and errors as single lines on standard error and keeps the state that the output
// forms share. Messages pass through printable(), and forPort() sets the port that portPrefix()
// puts in front. transcriptFailed() stores its reason under a lock, and withTranscript() reads it
// later to settle the exit code.
void Reporter::writeErrorLine (const juce::String& message)
{
    // One line, whatever the message holds.
    err << "pelloran-cli: " << (portPrefix() + printable (message)).toStdString() << std::endl;
}

void Reporter::forPort (int output, const juce::String& name, Reporter& overall)
{
    portOutput = output;
    portName = name;
    outputError = overall.outputError;
}

juce::String Reporter::portPrefix() const
{
    return isForOnePort() ? "[output " + juce::String (portOutput) + "] " : juce::String();
}

void Reporter::warned (const juce::String& message)
{
    writeErrorLine ("warning: " + message);
}

juce::String Reporter::printable (const juce::String& text)
{
    juce::String result;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // A newline becomes \x0a, padded to two digits.
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            result << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else
            result << juce::String::charToString (c);
    }

    return result;
}


void Reporter::transcriptFailed (const juce::String& why)
{
    {
        // Released before the line is written, so slow output never blocks transcriptProblem().
        const juce::ScopedLock sl (transcriptLock);
        transcriptError = why;
    }

    writeErrorLine ("warning: " + why);
}

juce::String Reporter::transcriptProblem() const
{
    const juce::ScopedLock sl (transcriptLock);
    return transcriptError;
}

void Reporter::checkOutput()
{
    if (out.good() || outputError->isNotEmpty())
        return;

    const auto why = errno; // of the write that failed, before anything else is called
    *outputError = "standard output cannot be written (" + (why != 0 ? systemErrorText (why) : juce::String ("write failed"))
                + "); the command goes on without it";
    writeErrorLine ("warning: " + *outputError);
}

ExitCode Reporter::withTranscript (ExitCode code) const
{
    const auto incomplete = transcriptProblem().isNotEmpty() || outputError->isNotEmpty();
    return code == exitSuccess && incomplete ? exitTranscriptIncomplete : code;
}
