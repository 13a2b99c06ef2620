// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/Transcript.h"

/** --log FILE: the transcript of a run, appended to the file, one line each, written at
    once (a run that ends abruptly keeps every line so far), each line starting with the
    local time to the millisecond and its offset from UTC. The engine's own log lines
    come here too: this is the framework's logger while it exists. Without a file, lines
    are dropped, never mixed into standard output. */
class LogFile : public juce::Logger,
                public Transcript
{
public:
    /** An empty file: lines are dropped. */
    explicit LogFile (const juce::File& file);
    ~LogFile() override;

    /** The file could not be opened for appending. */
    bool failed() const noexcept { return stream != nullptr && stream->failedToOpen(); }

    void note (const juce::String& line) override;
    bool keepsLines() const noexcept override { return stream != nullptr && ! stream->failedToOpen(); }

protected:
    void logMessage (const juce::String& message) override;

private:
    std::unique_ptr<juce::FileOutputStream> stream;
    juce::Logger* previous;
    juce::CriticalSection lock; // the framework may log from any thread
};
