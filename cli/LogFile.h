// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** Where the protocol log lines go (--log FILE): appended to the file, one plain line
    each, written at once. Without a file they are dropped, never mixed into standard
    output. Installed as the framework's logger while it exists. */
class LogFile : public juce::Logger
{
public:
    /** An empty file: lines are dropped. */
    explicit LogFile (const juce::File& file);
    ~LogFile() override;

    /** The file could not be opened for appending. */
    bool failed() const noexcept { return stream != nullptr && stream->failedToOpen(); }

protected:
    void logMessage (const juce::String& message) override;

private:
    std::unique_ptr<juce::FileOutputStream> stream;
    juce::Logger* previous;
    juce::CriticalSection lock; // the framework may log from any thread
};
