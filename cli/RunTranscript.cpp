// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/RunTranscript.h"

#include "core/TranscriptFormat.h"

#include <PelloranVersion.h>

#include <random>

namespace
{
/** Six hexadecimal digits, from the system's randomness: two runs started in the same
    millisecond on one bench get tags of their own. */
juce::String newRunId()
{
    std::random_device randomness;
    return juce::String::toHexString ((int) (randomness() & 0xffffff)).paddedLeft ('0', 6);
}
} // namespace

RunTranscript::RunTranscript (Transcript& t)
    : transcript (t), id (newRunId()), prefix (juce::String (transcript_format::runWord) + id + "  ")
{
}

RunTranscript::~RunTranscript()
{
    if (begun)
        claimFrameworkLines();
}

void RunTranscript::begin()
{
    if (begun.load())
        return;

    const juce::ScopedLock sl (beginning);

    if (! begun.load())
    {
        transcript.noteLater (prefix + "pelloran-cli " + PELLORAN_VERSION_STRING + transcript_format::versionWords
                              + juce::String (transcript_format::version));
        begun = true;
    }
}

void RunTranscript::claimFrameworkLines()
{
    for (const auto& own : transcript.takeFrameworkLines())
        transcript.noteLater (prefix + own);
}

void RunTranscript::note (const juce::String& line)
{
    begin();
    claimFrameworkLines();
    transcript.note (prefix + line);
}

void RunTranscript::noteLater (const juce::String& line)
{
    begin();
    transcript.noteLater (prefix + line);
}

juce::int64 RunTranscript::place()
{
    begin();
    return transcript.place();
}

void RunTranscript::fill (juce::int64 where, const juce::String& line)
{
    transcript.fill (where, prefix + line);
}

void RunTranscript::flush()
{
    claimFrameworkLines();
    transcript.flush();
}
