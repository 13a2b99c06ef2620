// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/SysexMessages.h"

namespace
{
// Builds the messages sent to the device and recognises its replies, as SysEx data without the F0
// and F7 that frame it. Outgoing messages share two leading bytes and a command byte; lengths,
// counts and payload are split into nibbles, because a MIDI data byte must stay below 0x80.
// Incoming messages go through isDeviceMessage first, and the reply parsers check the size they
// need before they index further. Nothing is remembered between calls, so the caller keeps track
// of the packet index and sizes.
constexpr juce::uint8 universalNonRealTime = 0x7e;
constexpr juce::uint8 deviceId = 0x48;

constexpr juce::uint8 commandHandshake = 0x01;
constexpr juce::uint8 commandStart     = 0x02;
constexpr juce::uint8 commandReply     = 0x03;
constexpr juce::uint8 commandData      = 0x04;
constexpr juce::uint8 commandEnd       = 0x05;

constexpr juce::uint8 replyAcknowledge = 0x7f;
constexpr juce::uint8 endMarker = 0x7b;
// parseHandshakeReply reads up to index 24, so a shorter reply is refused before any field is
// read.
constexpr int handshakeReplySize = 25;

juce::MidiMessage makeSysEx (const ByteArray& data)
{
    return juce::MidiMessage::createSysExMessage (data.getRawDataPointer(), data.size());
}

// Least significant byte first, but high nibble first within a byte: 0x1234 is sent as 3 4 1 2 0 0
// 0 0.
void appendNibblesOf (ByteArray& data, juce::uint32 value)
{
    const juce::uint8 bytes[] { (juce::uint8) value, (juce::uint8) (value >> 8),
                                (juce::uint8) (value >> 16), (juce::uint8) (value >> 24) };
    data.addArray (toNibbles (bytes, 4));
}
} // namespace

ByteArray toNibbles (const juce::uint8* bytes, int count)
{
    ByteArray nibbles;

    if (count <= 0)
        return nibbles;

    nibbles.resize (count * 2);
    auto* out = nibbles.getRawDataPointer();

    for (int i = 0; i < count; ++i)
    {
        out[2 * i]     = (juce::uint8) (bytes[i] >> 4);
        out[2 * i + 1] = (juce::uint8) (bytes[i] & 0x0f);
    }

    return nibbles;
}

juce::MidiMessage makeHandshakeRequest()
{
    return makeSysEx ({ universalNonRealTime, deviceId, commandHandshake });
}

juce::MidiMessage makeStartMessage (juce::uint32 payloadLength, juce::uint32 packetCount)
{
    ByteArray data { universalNonRealTime, deviceId, commandStart };
    appendNibblesOf (data, payloadLength);
    appendNibblesOf (data, packetCount);
    return makeSysEx (data);
}

juce::MidiMessage makeDataPacket (const juce::uint8* payload, juce::uint32 payloadLength,
                                  juce::uint16 packetSize, juce::int32 packetIndex)
{
    const auto length = 2 * (int) packetSize;
    // Widened to 64 bits before multiplying, since packet size times index can exceed an int.
    const auto first = (juce::int64) packetSize * packetIndex; // first payload byte of the packet

    ByteArray data;
    // Two nibbles per payload byte, plus four header bytes and two checksum nibbles.
    data.ensureStorageAllocated (length + 6);
    // Only the low seven bits of the index fit in a data byte, so packet 128 carries 0 again.
    data.add (universalNonRealTime, deviceId, commandData, (juce::uint8) (packetIndex & 0x7f));

    juce::uint8 checksum = 0;

    for (int i = 0; i < (int) packetSize; ++i)
    {
        // Positions past the payload read as zero, so the last packet is full length too: 10 bytes
        // in packets of 4 leave bytes 8 and 9 and two zeros for packet 2.
        const auto position = first + i;
        const auto byte = (payload != nullptr && position >= 0 && position < (juce::int64) payloadLength)
                              ? payload[position]
                              : (juce::uint8) 0;
        const juce::uint8 high = (juce::uint8) (byte >> 4), low = (juce::uint8) (byte & 0x0f);
        data.add (high, low);
        // Sums the nibbles, not the bytes, modulo 256: 0xa5 adds 10 + 5 = 15.
        checksum = (juce::uint8) (checksum + high + low);
    }

    data.add ((juce::uint8) (checksum >> 4), (juce::uint8) (checksum & 0x0f));
    return makeSysEx (data);
}

juce::MidiMessage makeEndMessage()
{
    return makeSysEx ({ universalNonRealTime, deviceId, commandEnd, endMarker });
}

bool isDeviceMessage (const juce::MidiMessage& message)
{
    return message.isSysEx()
        && message.getSysExDataSize() >= 2
        && message.getSysExData()[1] == deviceId;
}

bool parseHandshakeReply (const juce::MidiMessage& message, juce::String& name, juce::uint16& packetSize)
{
    if (! isDeviceMessage (message) || message.getSysExDataSize() < handshakeReplySize)
        return false;

    const auto* data = message.getSysExData();

    if (data[2] != commandHandshake)
        return false;

    name = juce::String::createStringFromData (data + 3, 16);
    // Same nibble order as appendNibblesOf: 0 0 0 1 at indexes 21 to 24 gives 256.
    packetSize = (juce::uint16) ((data[21] << 4) | data[22] | (data[23] << 12) | (data[24] << 8));
    return true;
}

bool isAcknowledgement (const juce::MidiMessage& message)
{
    if (! isDeviceMessage (message) || message.getSysExDataSize() < 4)
        return false;

    const auto* data = message.getSysExData();
    return data[2] == commandReply && data[3] == replyAcknowledge;
}
