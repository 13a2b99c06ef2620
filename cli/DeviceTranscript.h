// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/Transcript.h"

/** One device's lines in a run's transcript, each marked with its output ("[output 0] ")
    once the device is chosen; before that they pass as they are. The driver's own lines
    since its last step are this device's: they are claimed with the mark before each
    line of its own. */
class DeviceTranscript : public Transcript
{
public:
    explicit DeviceTranscript (Transcript& transcript);
    DeviceTranscript (Transcript& transcript, int output);

    /** Before any port is opened: the device's lines are marked from now on. */
    void chooseDevice (int output);

    void note (const juce::String& line) override;
    void noteLater (const juce::String& line) override;
    juce::int64 place() override { return transcript.place(); }
    void fill (juce::int64 where, const juce::String& line) override;
    void flush() override;
    bool keepsLines() const noexcept override { return transcript.keepsLines(); }
    bool keepsBytes() const noexcept override { return transcript.keepsBytes(); }
    /** Claims them: none is left for a transcript below. */
    juce::StringArray takeFrameworkLines() override;

private:
    Transcript& transcript;
    juce::String prefix;
};
