// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/Transcript.h"

#include <atomic>
#include <functional>

/** --log FILE: the transcript of a run, each line starting with the local time to the
    millisecond and its offset from UTC. The file is opened for appending, without
    waiting: a pipe must have its reader, and no other special file but a terminal,
    /dev/null and /dev/full is taken. Lines go out whole, in one write: runs sharing one
    file interleave their lines but lose none, and a write that fails never leaves half a
    line.
    What arrives between two messages sent waits for the next flush (before the next
    message goes out) or line of the program's own (a result): a run that ends abruptly
    keeps every line up to the last acknowledged packet. Synced to the disk once, at the end. The driver's own log lines come here too: this is the framework's
    logger while it exists. Without a file, lines are dropped, never mixed into standard
    output. */
class LogFile : public juce::Logger,
                public Transcript
{
public:
    /** An empty file: lines are dropped. `onFailure` is told once, at the first line that
        cannot be written (from whichever thread wrote it), with the reason. */
    LogFile (const juce::File& file, bool fullBytes = false, std::function<void (const juce::String&)> onFailure = {});
    ~LogFile() override;

    /** Why the file could not be opened for appending; empty when it was (or none was asked for). */
    const juce::String& openError() const noexcept { return whyNotOpened; }
    /** Why a line could not be written, once one could not: the transcript is incomplete. */
    juce::String writeError() const;

    void note (const juce::String& line) override;
    void noteLater (const juce::String& line) override;
    juce::int64 place() override;
    void fill (juce::int64 where, const juce::String& line) override;
    void flush() override;
    bool keepsLines() const noexcept override { return fd >= 0; }
    bool keepsBytes() const noexcept override { return fullBytes; }
    juce::StringArray takeFrameworkLines() override;

protected:
    void logMessage (const juce::String& message) override;

private:
    /** Adds the line to those held; writes them all out in one write when asked to. */
    void add (const juce::String& line, bool writeNow);
    /** Writes the held lines out in one write, up to the first whose text has not come
        yet (all of them, where `all`: at the end). */
    void writeHeld (bool all);
    /** The time a line starts with: local, to the millisecond, with its offset from UTC. */
    juce::String stamp();

    const juce::File file;
    const bool fullBytes;
    std::function<void (const juce::String&)> onFailure;
    int fd = -1;
    juce::String whyNotOpened, whyNotWritten;
    std::vector<juce::String> held;   // lines not yet written, each with its time; a placed one ends without "\n" until filled
    juce::int64 firstHeld = 0;        // the place of held[0]
    juce::StringArray frameworkLines; // not yet taken by a port
    juce::int64 stampSecond = -1;
    juce::String stampHead, stampTail; // the stamp of that second, before and after its milliseconds
    juce::Logger* previous;
    mutable juce::CriticalSection lock; // the framework may log from any thread
};
