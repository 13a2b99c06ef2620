// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/Transcript.h"
#include "transfer/MidiPorts.h"

#include <atomic>

/** Ports that write into a transcript every port opened and closed and every message
    sent and received, in hexadecimal, with what it is. A message sent again with the
    same bytes is marked as a retry, with the silence before it. What was seen on the
    wire is kept for the update's failure reason. */
class TranscribingPorts : public MidiPorts
{
public:
    /** The device's answer to the message last sent. */
    enum class Reply { none, acknowledgement, handshakeReply, refusal };

    struct Seen
    {
        std::atomic<int> sent { 0 };                 // messages sent
        std::atomic<int> resends { 0 };              // of the message last sent
        std::atomic<Reply> reply { Reply::none };    // to the message last sent
        std::atomic<int> handshakePacketSize { -1 }; // from the last handshake reply
    };

    const Seen& seen() const noexcept { return wire; }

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
    Seen wire;
};
