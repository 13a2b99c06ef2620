// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary MIDI messages through the reply classifiers: none may read past the
// message, and each answer must agree with a plain reading of the bytes.
#include "driver/ProtocolMessages.h"

namespace
{
void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

/** First byte chooses the form: a SysEx message from the rest, or a short message. */
juce::MidiMessage messageFrom (const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return juce::MidiMessage::createSysExMessage (data, 0);

    if ((data[0] & 1) == 0)
        return juce::MidiMessage::createSysExMessage (data + 1, (int) juce::jmin<size_t> (size - 1, 1 << 20));

    const juce::uint8 status = (size > 1 ? data[1] : 0x90) | 0x80;
    if (status == 0xf0 || status == 0xf7)
        return juce::MidiMessage::midiClock();

    return juce::MidiMessage (status, size > 2 ? data[2] & 0x7f : 0, size > 3 ? data[3] & 0x7f : 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto message = messageFrom (data, size);
    const auto isSysEx = message.isSysEx();
    const auto* d = isSysEx ? message.getSysExData() : nullptr;
    const auto n = isSysEx ? message.getSysExDataSize() : 0;

    const auto device = isDeviceMessage (message);
    check (device == (isSysEx && n >= 2 && d[1] == 0x48));

    check (isAcknowledgement (message) == (device && n >= 4 && d[2] == 0x03 && d[3] == 0x7f));

    juce::String name { "unchanged" };
    juce::uint16 packetSize = 0xabcd;
    const auto handshake = parseHandshakeReply (message, name, packetSize);
    check (handshake == (device && n >= 25 && d[2] == 0x01));

    if (handshake)
        check (packetSize == (juce::uint16) ((d[21] << 4) | d[22] | (d[23] << 12) | (d[24] << 8)));
    else
        check (packetSize == 0xabcd && name == "unchanged");

    return 0;
}
