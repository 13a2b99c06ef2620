// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/LogFile.h"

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
    const juce::ScopedLock sl (lock);

    if (stream == nullptr || stream->failedToOpen())
        return;

    *stream << message << "\n";
    stream->flush();
}
