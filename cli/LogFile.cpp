// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/LogFile.h"

Transcript& Transcript::none()
{
    struct Nothing : Transcript
    {
        void note (const juce::String&) override {}
        bool keepsLines() const noexcept override { return false; }
    };

    static Nothing nothing;
    return nothing;
}

LogFile::LogFile (const juce::File& file)
    : previous (juce::Logger::getCurrentLogger())
{
    if (file != juce::File())
        stream = std::make_unique<juce::FileOutputStream> (file); // appends

    juce::Logger::setCurrentLogger (this);
}

LogFile::~LogFile()
{
    juce::Logger::setCurrentLogger (previous);
}

void LogFile::logMessage (const juce::String& message)
{
    note (message);
}

void LogFile::note (const juce::String& line)
{
    const juce::ScopedLock sl (lock);

    if (stream == nullptr || stream->failedToOpen())
        return;

    *stream << juce::Time::getCurrentTime().toISO8601 (true) << "  " << line << "\n";
    stream->flush();
}
