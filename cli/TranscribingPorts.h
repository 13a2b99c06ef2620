// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/Transcript.h"
#include "ports/MidiPorts.h"

/** Ports that write into a transcript every port opened and closed and every message
    sent and received, in hexadecimal, with what it is. A message sent again with the
    same bytes is marked as a retry, with the silence before it. For a transcript that
    keeps no lines (no --log) the ports are handed over as they are: no message is put
    into words that nobody reads. */
class TranscribingPorts : public MidiPorts
{
public:
    TranscribingPorts (MidiPorts& ports, Transcript& transcript);

    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;

    /** A message's bytes as the transcript shows them: "f0 7d 01 f7". */
    static juce::String hex (const juce::MidiMessage& message);

private:
    MidiPorts& ports;
    Transcript& transcript;
};
