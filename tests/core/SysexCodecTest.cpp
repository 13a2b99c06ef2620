// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DeviceNames.h"
#include "core/SysexCodec.h"
#include "core/UpdateResult.h"

#include <gtest/gtest.h>

// Pins the exact bytes sent to the device, what is read from its replies, the port names made from
// a name text and the wording of the results. Numbers of several bytes travel as nibbles, the low
// byte first and the high nibble first within it, both in the start message and in the handshake
// reply, so a change of order touches both tests. The tests call plain functions on literal input
// and share no state, so they can run in any order.
TEST (SysexCodec, EncodesEachMessageWhole)
{
    // Only two of the three bytes are passed to toNibbles, so the 0x01 must not show up in its
    // result.
    const std::uint8_t payload[] { 0x12, 0xab, 0x01 };

    EXPECT_EQ (sysex::handshakeRequest(), (Bytes { 0xf0, 0x7e, 0x48, 0x01, 0xf7 }));
    EXPECT_EQ (sysex::endMessage(), (Bytes { 0xf0, 0x7e, 0x48, 0x05, 0x7b, 0xf7 }));
    EXPECT_EQ (sysex::startMessage (0x01020304, 0x0203),
               (Bytes { 0xf0, 0x7e, 0x48, 0x02, 0, 4, 0, 3, 0, 2, 0, 1, 0, 3, 0, 2, 0, 0, 0, 0, 0xf7 }));
    EXPECT_EQ (sysex::toNibbles (payload, 2), (Bytes { 1, 2, 0xa, 0xb }));
}

TEST (SysexCodec, EncodesEachDataPacketWithTheSumOfItsNibbles)
{
    const std::uint8_t payload[] { 0x12, 0xab, 0x01, 0xff, 0xff, 0xff };
    struct Row { const char* what; std::uint32_t length; std::uint16_t size; std::int32_t index; Bytes bytes; };
    const Row rows[] {
        // Byte 2 and one past the end (0): nibbles 0+1+0+0 = 1, as the bytes' sum is too.
        { "the last packet, padded", 3, 2, 1, { 0xf0, 0x7e, 0x48, 0x04, 0x01, 0, 1, 0, 0, 0, 1, 0xf7 } },
        // 1+2+a+b = 0x18, where the bytes add up to 0xbd.
        { "nibbles, not bytes", 3, 2, 0, { 0xf0, 0x7e, 0x48, 0x04, 0x00, 1, 2, 0xa, 0xb, 1, 8, 0xf7 } },
        // 6 x f = 0x5a; the bytes' sum would wrap to 0xfd.
        { "a sum over 0x3f", 6, 3, 1, { 0xf0, 0x7e, 0x48, 0x04, 0x01, 0xf, 0xf, 0xf, 0xf, 0xf, 0xf, 5, 0xa, 0xf7 } },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (sysex::dataPacket (payload, row.length, row.size, row.index), row.bytes) << row.what;

        // What a replay compares a packet by reads back what was spelt.
        const auto marks = sysex::dataPacketMarks ({ row.bytes.data(), row.bytes.size() });
        ASSERT_TRUE (marks.has_value()) << row.what;
        EXPECT_EQ (marks->indexByte, row.bytes[4]) << row.what;
        EXPECT_EQ (marks->checksum, (row.bytes[row.bytes.size() - 3] << 4) | row.bytes[row.bytes.size() - 2]) << row.what;
    }

    // Not a data packet, or one with no room for its checksum.
    for (const Bytes& other : { sysex::endMessage(), sysex::handshakeRequest(), Bytes { 0xf0, 0x7e, 0x48, 0x04, 0x01, 0xf7 },
                                Bytes { 0xf0, 0x7e, 0x49, 0x04, 0x01, 0, 1, 0, 1, 0xf7 } })
        EXPECT_FALSE (sysex::dataPacketMarks ({ other.data(), other.size() }).has_value());

    // The index byte is the packet index modulo 128.
    EXPECT_EQ (sysex::dataPacket (payload, 3, 1, 130)[4], 2);
}

TEST (SysexCodec, CountsPacketsInWholeNumbers)
{
    // Part of a packet counts as one: 17 bytes in packets of 8 take 3. A packet size of 0 gives 0
    // instead of a division by zero. The last two rows guard the rounding: adding 0xfffe to
    // 0xffffffff in 32 bits would wrap and give 0 packets, where 65537 x 65535 is exactly
    // 0xffffffff.
    EXPECT_EQ (sysex::packetsNeeded (0, 8), 0u);
    EXPECT_EQ (sysex::packetsNeeded (17, 8), 3u);
    EXPECT_EQ (sysex::packetsNeeded (16, 0), 0u);
    EXPECT_EQ (sysex::packetsNeeded (0xffffffffu, 1), 0xffffffffu);
    EXPECT_EQ (sysex::packetsNeeded (0xffffffffu, 0xffff), 65537u);
}

TEST (SysexCodec, ReadsRepliesAndNothingPastThem)
{
    struct Row { Bytes bytes; bool device, ack; };
    // A device message starts with 0xf0 and has 0x48 as its third byte; an acknowledgement also
    // needs 0x03 and 0x7f after it. The shorter rows end before those places, so the length has to
    // be checked first.
    const Row rows[] {
        { { 0xf0, 0x7e, 0x48, 0x03, 0x7f, 0xf7 }, true,  true },
        { { 0xf0, 0x7e, 0x48, 0x03, 0x00, 0xf7 }, true,  false },
        { { 0xf0, 0x00, 0x48, 0xf7 },             true,  false }, // any first byte: the id decides
        { { 0xf0, 0x7e, 0x49, 0x03, 0x7f, 0xf7 }, false, false },
        { { 0xf0, 0x7e, 0xf7 },                   false, false },
        { { 0x90, 0x48, 0x03, 0x7f },             false, false },
        { {},                                      false, false },
    };

    for (const auto& row : rows)
    {
        const sysex::Message message { row.bytes.data(), row.bytes.size() };
        EXPECT_EQ (sysex::isDeviceMessage (message), row.device);
        EXPECT_EQ (sysex::isAcknowledgement (message), row.ack);
        EXPECT_FALSE (sysex::parseHandshakeReply (message).has_value());
    }
}

TEST (SysexCodec, ReadsTheHandshakeReplysNameAndPacketSize)
{
    // The name field is 16 bytes; a name that fills it has no zero after it.
    struct Row { std::string field; const char* name; };
    // The second row gives its length because a string made from the bare literal would end at the
    // zero and never test the cut.
    const Row rows[] {
        { "Dev",                                "Dev" },
        { std::string ("A\0B", 3),              "A" },
        { "",                                   "" },
        { "ABCDEFGHIJKLMNOP",                   "ABCDEFGHIJKLMNOP" },
    };

    for (const auto& row : rows)
    {
        Bytes reply { 0xf0, 0x7e, 0x48, 0x01 };
        reply.insert (reply.end(), row.field.begin(), row.field.end());
        // Pads the name to its 16 bytes, so the packet size starts at the same offset in every
        // row.
        reply.resize (4 + 16, 0);
        reply.insert (reply.end(), { 0x01, 0x00, 0x0a, 0x0b, 0x01, 0x02, 0xf7 }); // 0x12ab

        const auto parsed = sysex::parseHandshakeReply ({ reply.data(), reply.size() });
        ASSERT_TRUE (parsed.has_value()) << row.name;
        EXPECT_EQ (parsed->name, row.name);
        EXPECT_EQ (parsed->packetSize, 0x12ab) << row.name;

        // Removes the last nibble but keeps the closing 0xf7, so the message still looks finished
        // and only its length tells that a nibble is missing.
        reply.erase (reply.end() - 2); // one nibble short
        EXPECT_FALSE (sysex::parseHandshakeReply ({ reply.data(), reply.size() }).has_value()) << row.name;
    }
}

TEST (DeviceNames, SplitAtTheFirstSeparatorAndAddTheSuffix)
{
    struct Row { const char* text; std::vector<std::string> ports; };
    // Splits once only, so "B;C" stays one name. An empty part still gets the suffix, which is why
    // an empty text gives one port, " MIDI", and not an empty list.
    const Row rows[] {
        { "Demo Synth", { "Demo Synth MIDI" } },
        { "A;B",        { "A MIDI", "B MIDI" } },
        { "A;B;C",      { "A MIDI", "B;C MIDI" } },
        { ";B",         { " MIDI", "B MIDI" } },
        { "",           { " MIDI" } },
    };

    for (const auto& row : rows)
        EXPECT_EQ (device_names::portNames (row.text), row.ports) << row.text;
}

TEST (UpdateResult, TextsAreTheProgramsOwn)
{
    // Compared character by character, so any change to the wording, even of one letter, fails
    // here.
    EXPECT_STREQ (resultText (UpdateOutcome::success), "Update succeed");
    EXPECT_STREQ (resultText (UpdateOutcome::error), "Update error");
    EXPECT_STREQ (resultText (UpdateOutcome::timeout), "Update timeout");
    EXPECT_STREQ (resultText (UpdateOutcome::deviceNotFound), "Device not found");
}
