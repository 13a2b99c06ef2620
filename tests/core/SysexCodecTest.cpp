// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DeviceNames.h"
#include "core/SysexCodec.h"
#include "core/UpdateResult.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

TEST (SysexCodec, EncodesEachMessageWhole)
{
    const std::uint8_t payload[] { 0x12, 0xab, 0x01 };

    EXPECT_EQ (sysex::handshakeRequest(), (Bytes { 0xf0, 0x7e, 0x48, 0x01, 0xf7 }));
    EXPECT_EQ (sysex::endMessage(), (Bytes { 0xf0, 0x7e, 0x48, 0x05, 0x7b, 0xf7 }));
    EXPECT_EQ (sysex::startMessage (0x01020304, 0x0203),
               (Bytes { 0xf0, 0x7e, 0x48, 0x02, 0, 4, 0, 3, 0, 2, 0, 1, 0, 3, 0, 2, 0, 0, 0, 0, 0xf7 }));
    EXPECT_EQ (sysex::startMessage (65535, 65535),
               (Bytes { 0xf0, 0x7e, 0x48, 0x02, 0xf, 0xf, 0xf, 0xf, 0, 0, 0, 0, 0xf, 0xf, 0xf, 0xf, 0, 0, 0, 0, 0xf7 }));
    EXPECT_EQ (sysex::startMessage (74565, 2),
               (Bytes { 0xf0, 0x7e, 0x48, 0x02, 4, 5, 2, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0xf7 }));
    // Each byte as two data bytes, high nibble first.
    EXPECT_EQ (sysex::dataPacket (payload, 2, 2, 0), (Bytes { 0xf0, 0x7e, 0x48, 0x04, 0x00, 1, 2, 0xa, 0xb, 1, 8, 0xf7 }));
}

TEST (SysexCodec, EncodesEachDataPacketWithTheSumOfItsNibbles)
{
    const std::uint8_t payload[] { 0x12, 0xab, 0x01, 0xff, 0xff, 0xff };
    const std::uint8_t worked[] { 0x12, 0xab, 0x34, 0x56 };
    const std::uint8_t ends[] { 0x00, 0xff, 0xff };
    struct Row { const char* what; const std::uint8_t* source; std::uint32_t length; std::uint16_t size; std::int32_t index; Bytes wire; };
    const Row rows[] {
        { "worked example, first packet", worked, 4, 2, 0, { 0xf0, 0x7e, 0x48, 0x04, 0x00, 1, 2, 0xa, 0xb, 1, 8, 0xf7 } },
        // Nibbles 3 4 5 6, sum 0x12.
        { "worked example, second packet", worked, 4, 2, 1, { 0xf0, 0x7e, 0x48, 0x04, 0x01, 3, 4, 5, 6, 1, 2, 0xf7 } },
        { "0x00 and 0xff, the last packet at full length", ends, 3, 2, 1, { 0xf0, 0x7e, 0x48, 0x04, 0x01, 0xf, 0xf, 0, 0, 1, 0xe, 0xf7 } },
        // Byte 2 and one past the end (0): nibbles 0+1+0+0 = 1, as the bytes' sum is too.
        { "the last packet, padded", nullptr, 3, 2, 1, { 0xf0, 0x7e, 0x48, 0x04, 0x01, 0, 1, 0, 0, 0, 1, 0xf7 } },
        // 1+2+a+b = 0x18, where the bytes add up to 0xbd.
        { "nibbles, not bytes", nullptr, 3, 2, 0, { 0xf0, 0x7e, 0x48, 0x04, 0x00, 1, 2, 0xa, 0xb, 1, 8, 0xf7 } },
        // 6 x f = 0x5a; the bytes' sum would wrap to 0xfd.
        { "a sum over 0x3f", nullptr, 6, 3, 1, { 0xf0, 0x7e, 0x48, 0x04, 0x01, 0xf, 0xf, 0xf, 0xf, 0xf, 0xf, 5, 0xa, 0xf7 } },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (sysex::dataPacket (row.source == nullptr ? payload : row.source, row.length, row.size, row.index), row.wire)
            << row.what;

        // What a replay compares a packet by reads back what was spelt.
        const auto marks = sysex::dataPacketMarks ({ row.wire.data(), row.wire.size() });
        ASSERT_TRUE (marks.has_value()) << row.what;
        EXPECT_EQ (marks->indexByte, row.wire[4]) << row.what;
        EXPECT_EQ (marks->checksum, (row.wire[row.wire.size() - 3] << 4) | row.wire[row.wire.size() - 2]) << row.what;
    }

    // Not a data packet, or one with no room for its checksum.
    for (const Bytes& other : { sysex::endMessage(), sysex::handshakeRequest(), Bytes { 0xf0, 0x7e, 0x48, 0x04, 0x01, 0xf7 },
                                Bytes { 0xf0, 0x7e, 0x49, 0x04, 0x01, 0, 1, 0, 1, 0xf7 } })
        EXPECT_FALSE (sysex::dataPacketMarks ({ other.data(), other.size() }).has_value());

    // The index byte is the packet index modulo 128.
    const struct { std::int32_t index; std::uint8_t onWire; } indices[] { { 0, 0 }, { 127, 0x7f }, { 128, 0 }, { 130, 2 }, { 300, 0x2c }, { 65535, 0x7f } };
    for (const auto& i : indices)
        EXPECT_EQ (sysex::dataPacket (payload, 3, 1, i.index)[4], i.onWire) << i.index;

    // 18 nibbles of 0xf add up to 270: the sum goes as its low byte, 0x0e, in two nibbles,
    // and no data byte reaches 0x80.
    const Bytes ninefold (9, 0xff);
    const auto large = sysex::dataPacket (ninefold.data(), 9, 9, 0);
    EXPECT_EQ (large[5 + 18], 0x0);
    EXPECT_EQ (large[6 + 18], 0xe);
    EXPECT_TRUE (std::all_of (large.begin() + 1, large.end() - 1, [] (std::uint8_t b) { return b < 0x80; }));

    // Far past the end, at an index whose offset overflows 32 bits: all zeros, nothing read outside the payload.
    const auto beyond = sysex::dataPacket (payload, 3, 0xffff, 0x7fffffff);
    ASSERT_EQ (beyond.size(), 2u * 0xffff + 8);
    EXPECT_TRUE (std::all_of (beyond.begin() + 5, beyond.end() - 1, [] (std::uint8_t b) { return b == 0; }));
}

TEST (SysexCodec, CountsPacketsInWholeNumbers)
{
    EXPECT_EQ (sysex::packetsNeeded (0, 8), 0u);
    EXPECT_EQ (sysex::packetsNeeded (17, 8), 3u);
    EXPECT_EQ (sysex::packetsNeeded (16, 0), 0u);
    EXPECT_EQ (sysex::packetsNeeded (0xffffffffu, 1), 0xffffffffu);
    EXPECT_EQ (sysex::packetsNeeded (0xffffffffu, 0xffff), 65537u);
}

TEST (SysexCodec, ReadsRepliesAndNothingPastThem)
{
    struct Row { Bytes bytes; bool device, ack; };
    const Row rows[] {
        { { 0xf0, 0x7e, 0x48, 0x03, 0x7f, 0xf7 }, true,  true },
        { { 0xf0, 0x7e, 0x48, 0x03, 0x7f, 0x00, 0xf7 }, true, true }, // a trailing byte changes nothing
        { { 0xf0, 0x7e, 0x48, 0x03, 0x00, 0xf7 }, true,  false },
        { { 0xf0, 0x7e, 0x48, 0x03, 0x7e, 0xf7 }, true,  false },
        { { 0xf0, 0x7e, 0x48, 0x03, 0xf7 },       true,  false }, // cut short
        { { 0xf0, 0x7e, 0x48, 0x01, 0xf7 },       true,  false }, // the request echoed: no reply
        { { 0xf0, 0x48, 0xf7 },                   false, false }, // one data byte
        { { 0xb0, 0x48, 0x48 },                   false, false },
        { { 0xf8 },                               false, false },
        { { 0xf0, 0x00, 0x48, 0xf7 },             true,  false }, // any first byte: the id decides
        { { 0xf0, 0x7e, 0x49, 0x03, 0x7f, 0xf7 }, false, false },
        { { 0xf0, 0x7e, 0xf7 },                   false, false },
        { { 0x90, 0x48, 0x03, 0x7f },             false, false },
        { { 0x90, 0x48, 0x48 },                   false, false },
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
        reply.resize (4 + 16, 0);
        reply.insert (reply.end(), { 0x01, 0x00, 0x0a, 0x0b, 0x01, 0x02, 0xf7 }); // 0x12ab

        const auto parsed = sysex::parseHandshakeReply ({ reply.data(), reply.size() });
        ASSERT_TRUE (parsed.has_value()) << row.name;
        EXPECT_EQ (parsed->name, row.name);
        EXPECT_EQ (parsed->packetSize, 0x12ab) << row.name;

        reply.erase (reply.end() - 2); // one nibble short
        EXPECT_FALSE (sysex::parseHandshakeReply ({ reply.data(), reply.size() }).has_value()) << row.name;
    }

    // The packet size's four nibbles, in their order on the wire; bytes after them are ignored.
    struct Size { Bytes nibbles; std::size_t extra; std::optional<std::uint16_t> size; };
    const Size sizes[] {
        { { 8, 0, 0, 0 }, 0, 128 },
        { { 0, 0, 1, 0 }, 0, 4096 },
        { { 0, 0, 0, 1 }, 0, 256 },
        { { 0, 1, 0, 0 }, 5, 1 },
        { { 0xf, 0xf, 0xf, 0xf }, 0, 0xffff },
    };

    for (const auto& row : sizes)
    {
        Bytes reply { 0xf0, 0x7e, 0x48, 0x01, 'D', 'e', 'v', ' ', '1' };
        reply.resize (4 + 16 + 2, 0);
        reply.insert (reply.end(), row.nibbles.begin(), row.nibbles.end());
        reply.insert (reply.end(), row.extra, 0);
        reply.push_back (0xf7);

        const auto parsed = sysex::parseHandshakeReply ({ reply.data(), reply.size() });
        ASSERT_TRUE (parsed.has_value()) << *row.size;
        EXPECT_EQ (parsed->packetSize, *row.size);
        EXPECT_EQ (parsed->name, "Dev 1");

        reply[3] = 0x03; // the same bytes as another operation: no handshake reply
        EXPECT_FALSE (sysex::parseHandshakeReply ({ reply.data(), reply.size() }).has_value()) << *row.size;
    }
}

TEST (DeviceNames, SplitAtTheFirstSeparatorAndAddTheSuffix)
{
    struct Row { const char* text; std::vector<std::string> ports; };
    const Row rows[] {
        { "Demo Synth", { "Demo Synth MIDI" } },
        { "A;B",        { "A MIDI", "B MIDI" } },
        { "A;B;C",      { "A MIDI", "B;C MIDI" } },
        { "A ; B",      { "A  MIDI", " B MIDI" } },
        { ";B",         { " MIDI", "B MIDI" } },
        { "",           { " MIDI" } },
    };

    for (const auto& row : rows)
        EXPECT_EQ (device_names::portNames (row.text), row.ports) << row.text;
}

TEST (UpdateResult, FailureTextSaysWhereAndWhyWithTheUpdatesOwnLimits)
{
    const auto ended = [] (UpdatePhase phase, std::uint32_t packet, int retries, UpdateCause cause)
    {
        UpdateResult result;
        result.phase = phase;
        result.packetIndex = packet;
        result.retries = retries;
        result.cause = cause;
        return result;
    };
    UpdateLimits quick;
    quick.timeoutMs = 2000;
    quick.maxPayloadLength = 1024;
    quick.maxPacketCount = 255;
    using P = UpdatePhase;
    using C = UpdateCause;
    const struct { UpdateResult result; std::uint32_t packets; UpdateLimits limits; const char* text; } rows[] {
        { ended (P::data, 1, 3, C::retriesExhausted), 4, {}, "the device refused data packet 1 of 4 again (after 3 retries)" },
        { ended (P::data, 2, 1, C::refused), 4, {}, "the device refused data packet 2 of 4 (after 1 retry)" },
        { ended (P::end, 4, 0, C::refused), 4, {}, "the device refused the end message" },
        { ended (P::handshake, 0, 0, C::unexpectedReply), 0, {}, "the device's reply to the handshake request was not the one expected" },
        { ended (P::handshake, 0, 0, C::tooManyPackets), 0, {},
          "too many packets for the device: the image needs more than the 65535 a start message can announce" },
        { ended (P::handshake, 0, 0, C::tooManyPackets), 0, quick,
          "too many packets for the device: the image needs more than the 255 a start message can announce" },
        { ended (P::handshake, 0, 0, C::malformedReply), 0, {}, "the device's handshake reply was cut short or reports a packet size of 0" },
        { ended (P::data, 2, 3, C::silent), 6, {}, "no reply to data packet 2 of 6 within 5 s (after 3 retries)" },
        { ended (P::start, 0, 0, C::silent), 6, quick, "no reply to the start message within 2 s" },
        { ended (P::beforeStart, 0, 0, C::payloadOverCeiling), 0, {}, "the payload is over the ceiling of 268435456 bytes; nothing was sent" },
        { ended (P::beforeStart, 0, 0, C::payloadOverCeiling), 0, quick, "the payload is over the ceiling of 1024 bytes; nothing was sent" },
        { ended (P::start, 0, 0, C::deviceGone), 6, {}, "the device is gone (its port is no longer listed) at the start message" },
        { ended (P::handshake, 0, 0, C::wrongDevice), 0, {}, "the device names itself as none of the image's devices; nothing was written" },
        { ended (P::data, 3, 0, C::cancelled), 7, {}, "stopped at data packet 3 of 7 before it finished" },
        { ended (P::beforeStart, 0, 0, C::imageChanged), 0, {}, "the image changed since it was checked; nothing was sent" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (failureText (row.result, row.packets, row.limits), row.text) << causeName (row.result.cause);

    EXPECT_EQ (UpdateLimits {}.payloadCeilingText(), "256 MiB");
    EXPECT_EQ (quick.payloadCeilingText(), "0 MiB");
}

TEST (UpdateResult, TextsAreTheProgramsOwn)
{
    EXPECT_STREQ (resultText (UpdateOutcome::success), "Update succeed");
    EXPECT_STREQ (resultText (UpdateOutcome::error), "Update error");
    EXPECT_STREQ (resultText (UpdateOutcome::timeout), "Update timeout");
    EXPECT_STREQ (resultText (UpdateOutcome::deviceNotFound), "Device not found");
}
