// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/ProtocolMessages.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// These tests pin the byte layout of the protocol's messages, in both directions. Messages the
// builders make are compared with literal byte lists, either whole or with the SysEx framing taken
// off. Incoming messages are assembled by the small helpers below and handed to the classifiers
// and the reply parser, mostly from tables whose rows name the case that failed. Bytes are widened
// to int so that a failed comparison prints numbers instead of characters. The tests share no
// state and can run in any order.
std::vector<int> bytesOf (const juce::MidiMessage& m)
{
    return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
}

// Leaves out the leading f0 and the closing f7, so indices into the result count from the first
// data byte and its size is two less than the raw size.
std::vector<int> sysExDataOf (const juce::MidiMessage& m)
{
    return { m.getSysExData(), m.getSysExData() + m.getSysExDataSize() };
}

// Takes the bytes between f0 and f7; the framing is added here, so callers must not include it.
juce::MidiMessage sysEx (std::vector<juce::uint8> data)
{
    // The framework copies the data with memcpy, which must not be given the null
    // pointer of an empty vector: an empty SysEx message is built from its two bytes.
    if (data.empty())
    {
        const juce::uint8 empty[] { 0xf0, 0xf7 };
        return juce::MidiMessage (empty, 2);
    }

    return juce::MidiMessage::createSysExMessage (data.data(), (int) data.size());
}

// Puts the header in bytes 0 to 2, the name from byte 3 and the four size nibbles in bytes 21 to
// 24, which makes 25 the shortest length that holds them all. A dataSize of 24 therefore loses the
// last nibble, and 30 adds five zero bytes at the end. dataSize must not be negative, because it
// is cast to size_t.
std::vector<juce::uint8> handshakeReply (int dataSize, std::array<juce::uint8, 4> sizeNibbles)
{
    // Laid out at full length first: a shorter reply is the same bytes cut short.
    std::vector<juce::uint8> data ((size_t) std::max (dataSize, 25), 0);
    data[0] = 0x7e; data[1] = 0x48; data[2] = 0x01;
    const char* name = "Dev 1";
    // Copies the five characters without a terminator; the zeros already in the vector follow the
    // name.
    std::copy (name, name + 5, data.begin() + 3);
    std::copy (sizeNibbles.begin(), sizeNibbles.end(), data.begin() + 21);
    data.resize ((size_t) dataSize);
    return data;
}
} // namespace

TEST (ProtocolMessages, NibblesAreHighThenLow)
{
    const juce::uint8 bytes[] { 0x12, 0xab, 0x00, 0xff };
    const auto nibbles = toNibbles (bytes, 4);
    EXPECT_EQ (std::vector<int> (nibbles.begin(), nibbles.end()), (std::vector<int> { 1, 2, 0xa, 0xb, 0, 0, 0xf, 0xf }));
    EXPECT_TRUE (toNibbles (bytes, 0).isEmpty());
    EXPECT_TRUE (toNibbles (bytes, -3).isEmpty());
}

TEST (ProtocolMessages, FixedMessagesOnTheWire)
{
    EXPECT_EQ (bytesOf (makeHandshakeRequest()), (std::vector<int> { 0xf0, 0x7e, 0x48, 0x01, 0xf7 }));
    EXPECT_EQ (bytesOf (makeEndMessage()), (std::vector<int> { 0xf0, 0x7e, 0x48, 0x05, 0x7b, 0xf7 }));
}

TEST (ProtocolMessages, StartMessageCarriesLengthAndCountAsNibbles)
{
    // 74565 is 0x12345. Its bytes go out lowest first, 45 23 01 00, but each byte is split high
    // nibble first, giving 4 5 2 3 0 1 0 0. The count 2 follows in the same form as 0 2 and six
    // zeros.
    const auto message = makeStartMessage (74565, 2);
    EXPECT_EQ (sysExDataOf (message), (std::vector<int> { 0x7e, 0x48, 0x02, 0x04, 0x05, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
                                                          0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 }));
    EXPECT_EQ (message.getRawDataSize(), 21);
}

TEST (ProtocolMessages, DataPacketWorkedExample)
{
    const juce::uint8 payload[] { 0x12, 0xab, 0x34, 0x56 };

    // The checksum is the sum of the nibbles, itself sent as two nibbles: 1 + 2 + 10 + 11 = 24 =
    // 0x18, hence 01 08 before the closing f7.
    EXPECT_EQ (bytesOf (makeDataPacket (payload, 4, 2, 0)),
               (std::vector<int> { 0xf0, 0x7e, 0x48, 0x04, 0x00, 0x01, 0x02, 0x0a, 0x0b, 0x01, 0x08, 0xf7 }));
    // second packet: nibbles 3 4 5 6, sum 18
    EXPECT_EQ (bytesOf (makeDataPacket (payload, 4, 2, 1)),
               (std::vector<int> { 0xf0, 0x7e, 0x48, 0x04, 0x01, 0x03, 0x04, 0x05, 0x06, 0x01, 0x02, 0xf7 }));
}

TEST (ProtocolMessages, PacketIndexIsSentModulo128)
{
    // A SysEx data byte must stay below 0x80, so only the low seven bits of the index are sent:
    // 300 - 2 * 128 = 44 = 0x2c, and 65535 leaves 127.
    const struct { int index, onWire; } cases[] { { 0, 0 }, { 127, 0x7f }, { 128, 0x00 }, { 300, 0x2c }, { 65535, 0x7f } };
    for (auto c : cases)
        EXPECT_EQ (makeDataPacket (nullptr, 0, 1, c.index).getSysExData()[3], c.onWire) << c.index;
}

TEST (ProtocolMessages, LastPacketKeepsFullLengthAndZeroFillsPastThePayload)
{
    const juce::uint8 payload[] { 0xff, 0xff, 0xff }; // 3 bytes in packets of 2
    // Packet 1 starts at byte 2, so one 0xff is left: nibbles f f 0 0 with the sum 30 = 0x1e, sent
    // as 01 0e.
    const auto last = makeDataPacket (payload, 3, 2, 1);

    // The 8 bytes around the nibbles are f0, three header bytes, the index, two checksum nibbles
    // and f7.
    EXPECT_EQ (last.getRawDataSize(), 2 * 2 + 8);
    EXPECT_EQ (sysExDataOf (last), (std::vector<int> { 0x7e, 0x48, 0x04, 0x01, 0x0f, 0x0f, 0x00, 0x00, 0x01, 0x0e }));

    // Far past the end (and an index whose offset overflows 32 bits): all zeros, no read outside the array.
    const auto beyond = makeDataPacket (payload, 3, 0xffff, 0x7fffffff);
    const auto data = sysExDataOf (beyond);
    // Without f0 and f7 the fixed part is 6 bytes: four before the nibbles and two of checksum.
    EXPECT_EQ ((int) data.size(), 2 * 0xffff + 6);
    // Starts after the header and the index byte, which are not zero; the checksum of an all-zero
    // packet is zero too and is covered by the same check.
    EXPECT_TRUE (std::all_of (data.begin() + 4, data.end(), [] (int b) { return b == 0; }));
}

TEST (ProtocolMessages, ChecksumWrapsAtLargePackets)
{
    const std::vector<juce::uint8> payload (9, 0xff); // 18 nibbles of 15 = 270 -> 14
    const auto data = sysExDataOf (makeDataPacket (payload.data(), 9, 9, 0));
    // The checksum follows the 4 leading bytes and the 18 nibbles. Only the low eight bits of the
    // sum survive: 270 - 256 = 14 = 0x0e.
    EXPECT_EQ (data[4 + 18], 0x0);
    EXPECT_EQ (data[5 + 18], 0xe);
    EXPECT_TRUE (std::all_of (data.begin(), data.end(), [] (int b) { return b < 0x80; }));
}

// The second data byte, 0x48, decides, whatever the first one is. The note and the controller
// carry 0x48 in their data as well, so looking at byte values without first checking for SysEx
// would wrongly accept them.
TEST (ProtocolMessages, DeviceMessageClassification)
{
    const struct { const char* what; juce::MidiMessage message; bool device; } cases[] {
        { "handshake echo", sysEx ({ 0x7e, 0x48, 0x01 }), true },
        { "other first byte", sysEx ({ 0x00, 0x48 }), true },
        { "acknowledgement", sysEx ({ 0x7e, 0x48, 0x03, 0x7f }), true },
        { "other device id", sysEx ({ 0x7e, 0x49, 0x03, 0x7f }), false },
        { "one data byte", sysEx ({ 0x48 }), false },
        { "empty sysex", sysEx ({}), false },
        { "note on", juce::MidiMessage::noteOn (1, 0x48, (juce::uint8) 0x48), false },
        { "controller", juce::MidiMessage::controllerEvent (1, 0x48, 0x48), false },
        { "clock", juce::MidiMessage::midiClock(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isDeviceMessage (c.message), c.device) << c.what;
}

// The fourth data byte separates 0x7f from the refusal 0x7e, and bytes after it are ignored. The
// note holds the values 3 and 0x7f but is no SysEx message.
TEST (ProtocolMessages, AcknowledgementClassification)
{
    const struct { const char* what; juce::MidiMessage message; bool ack; } cases[] {
        { "ack", sysEx ({ 0x7e, 0x48, 0x03, 0x7f }), true },
        { "ack with a trailing byte", sysEx ({ 0x7e, 0x48, 0x03, 0x7f, 0x00 }), true },
        { "nak", sysEx ({ 0x7e, 0x48, 0x03, 0x7e }), false },
        { "truncated", sysEx ({ 0x7e, 0x48, 0x03 }), false },
        { "other device", sysEx ({ 0x7e, 0x47, 0x03, 0x7f }), false },
        { "note", juce::MidiMessage::noteOn (1, 3, (juce::uint8) 0x7f), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isAcknowledgement (c.message), c.ack) << c.what;
}

TEST (ProtocolMessages, HandshakeReplyLengthAndPacketSize)
{
    // The size arrives as two bytes, low byte first, each as high nibble then low nibble. So 8 0 0
    // 0 is 0x0080 = 128, 0 0 1 0 is 0x1000 = 4096 and 0 0 0 1 is 0x0100 = 256. The packetSize of a
    // refused row is not compared.
    const struct { const char* what; std::vector<juce::uint8> data; bool accepted; int packetSize; } cases[] {
        { "25 bytes, 128", handshakeReply (25, { 8, 0, 0, 0 }), true, 128 },
        { "25 bytes, 4096", handshakeReply (25, { 0, 0, 1, 0 }), true, 4096 },
        { "25 bytes, 256", handshakeReply (25, { 0, 0, 0, 1 }), true, 256 },
        { "30 bytes, extra ignored", handshakeReply (30, { 0, 1, 0, 0 }), true, 1 },
        { "all nibbles 0xf", handshakeReply (25, { 0xf, 0xf, 0xf, 0xf }), true, 0xffff },
        { "24 bytes", handshakeReply (24, { 0, 0, 0, 0 }), false, -1 },
    };

    for (const auto& c : cases)
    {
        // Both outputs get recognisable values first, because a refused reply must leave them as
        // they were.
        juce::String name { "untouched" };
        juce::uint16 size = 7;
        EXPECT_EQ (parseHandshakeReply (sysEx (c.data), name, size), c.accepted) << c.what;
        if (c.accepted)
        {
            EXPECT_EQ (size, c.packetSize) << c.what;
            EXPECT_EQ (name, "Dev 1") << c.what;
        }
        else
        {
            EXPECT_EQ (size, 7) << c.what;
            EXPECT_EQ (name, "untouched") << c.what;
        }
    }

    juce::String name;
    juce::uint16 size = 0;
    EXPECT_FALSE (parseHandshakeReply (sysEx ({ 0x7e, 0x48, 0x01 }), name, size)) << "an echoed request is no reply";
    // Long enough and well formed apart from the third byte, so the refusal can only come from the
    // message type.
    auto notHandshake = handshakeReply (25, { 1, 0, 0, 0 });
    notHandshake[2] = 0x03;
    EXPECT_FALSE (parseHandshakeReply (sysEx (notHandshake), name, size));
}
