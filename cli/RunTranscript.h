// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/Transcript.h"

/** One run's lines in a transcript that runs may share (a bench's shift log): each
    marked with the run's tag ("run 3f9c2a  "), a tag of its own for each run, and the
    first preceded by the version line that says which program and transcript format
    wrote them. The driver's lines nobody claimed are marked too. */
class RunTranscript : public Transcript
{
public:
    explicit RunTranscript (Transcript& transcript);
    /** The driver's last lines, marked. */
    ~RunTranscript() override;

    const juce::String& runId() const noexcept { return id; }

    void note (const juce::String& line) override;
    void noteLater (const juce::String& line) override;
    juce::int64 place() override;
    void fill (juce::int64 where, const juce::String& line) override;
    void flush() override;
    bool keepsLines() const noexcept override { return transcript.keepsLines(); }
    bool keepsBytes() const noexcept override { return transcript.keepsBytes(); }
    /** Unmarked: whoever takes them marks them as its own through this transcript. */
    juce::StringArray takeFrameworkLines() override { return transcript.takeFrameworkLines(); }

private:
    /** The version line, before the run's first line. */
    void begin();
    void claimFrameworkLines();

    Transcript& transcript;
    const juce::String id;
    const juce::String prefix;
    std::atomic<bool> begun { false };
    juce::CriticalSection beginning;
};
