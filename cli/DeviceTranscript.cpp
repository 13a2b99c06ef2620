// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DeviceTranscript.h"

#include "core/TranscriptFormat.h"

DeviceTranscript::DeviceTranscript (Transcript& t) : transcript (t) {}

DeviceTranscript::DeviceTranscript (Transcript& t, int output) : transcript (t)
{
    chooseDevice (output);
}

void DeviceTranscript::chooseDevice (int output)
{
    prefix = juce::String (transcript_format::devicePrefix) + juce::String (output) + "] ";
}

void DeviceTranscript::note (const juce::String& line)
{
    takeFrameworkLines();
    transcript.note (prefix + line);
}

void DeviceTranscript::noteLater (const juce::String& line)
{
    transcript.noteLater (prefix + line);
}

void DeviceTranscript::fill (juce::int64 where, const juce::String& line)
{
    transcript.fill (where, prefix + line);
}

void DeviceTranscript::flush()
{
    takeFrameworkLines();
    transcript.flush();
}

juce::StringArray DeviceTranscript::takeFrameworkLines()
{
    // On the message thread, just before this device's next step.
    for (const auto& own : transcript.takeFrameworkLines())
        transcript.noteLater (prefix + own);

    return {};
}
