// SPDX-License-Identifier: GPL-3.0-or-later
// The recorded device: a transcript read, and the device's side of it played back.
#include "RecordedDevice.h"
#include "SimulatedDevice.h"
#include "core/SysexCodec.h"

#include <gtest/gtest.h>

namespace
{
// Packets of 2 bytes: the handshake reply asks for them.
const char* const session =
    "2027-01-03T13:29:18.060+01:00  run 0a1b2c  pelloran-cli 1.1.0, transcript format 2\n"
    "2027-01-03T13:29:18.060+01:00  run 0a1b2c  update /tmp/x.bin\n"
    "2027-01-03T13:29:18.061+01:00  run 0a1b2c  image: Demo Synth 1.2, payload 3 bytes, file 51 bytes, SHA-256 ab12\n"
    "2027-01-03T13:29:18.063+01:00  run 0a1b2c  [output 0] opened output \"Demo Synth MIDI\"\n"
    "2027-01-03T13:29:18.063+01:00  run 0a1b2c  [output 0] sent     f0 7e 48 01 f7  (handshake request)\n"
    "2027-01-03T13:29:18.073+01:00  run 0a1b2c  [output 0] received f0 7e 48 01 44 65 6d 6f 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 02 00 00 f7  (handshake reply: \"Demo\", packets of 2 bytes)\n"
    "2027-01-03T13:29:18.080+01:00  run 0a1b2c  [output 0] sent     f0 7e 48 02 00 03 00 00 00 00 00 00 00 02 00 00 00 00 00 00 f7  (start)\n"
    "2027-01-03T13:29:18.100+01:00  run 0a1b2c  [output 0] received f8  (not the device's: ignored)\n"
    "2027-01-03T13:29:18.110+01:00  run 0a1b2c  [output 0] received f0 7e 48 03 7f f7  (acknowledgement)\n"
    "2027-01-03T13:29:18.110+01:00  run 0a1b2c  [output 0] sent     f0 7e 48 04 00 01 02 0a 0b 01 08 f7  (data packet, index byte 0, checksum 0x18)\n"
    "2027-01-03T13:29:18.111+01:00  run 0a1b2c  [output 0] received f0 7e 48 03 7e f7  (the device's, not an acknowledgement: refused)\n"
    "2027-01-03T13:29:18.111+01:00  run 0a1b2c  [output 0] retry after 1 ms: sending the same message again\n"
    "2027-01-03T13:29:18.112+01:00  run 0a1b2c  [output 0] sent     f0 7e 48 04 00 01 02 0a 0b 01 08 f7  (data packet, index byte 0, checksum 0x18)\n"
    "2027-01-03T13:29:18.114+01:00  run 0a1b2c  [output 0] received f0 7e 48 03 7f f7  (acknowledgement)\n"
    "2027-01-03T13:29:18.114+01:00  run 0a1b2c  [output 0] sent     f0 7e 48 04 01 00 01 00 00 00 01 f7  (data packet, index byte 1, checksum 0x01)\n"
    "2027-01-03T13:29:18.364+01:00  run 0a1b2c  [output 0] closed output \"Demo Synth MIDI\"\n"
    "2027-01-03T13:29:18.364+01:00  run 0a1b2c  [output 0] result: exit 5 (update error), cause device-gone: Update error: the device is gone\n";

RecordedSession::Bytes bytes (std::initializer_list<std::uint8_t> list) { return list; }

RecordedSession read (const std::string& text)
{
    auto r = readRecording (text, "t.log");
    EXPECT_TRUE (r.session.has_value()) << r.error;
    return r.session.value_or (RecordedSession {});
}

const RecordedSession::Bytes handshake = bytes ({ 0xf0, 0x7e, 0x48, 0x01, 0xf7 });
const RecordedSession::Bytes start = bytes ({ 0xf0, 0x7e, 0x48, 0x02, 0, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0xf7 });
const RecordedSession::Bytes packet0 = bytes ({ 0xf0, 0x7e, 0x48, 0x04, 0, 1, 2, 0xa, 0xb, 1, 8, 0xf7 });
const RecordedSession::Bytes packet1 = bytes ({ 0xf0, 0x7e, 0x48, 0x04, 1, 0, 1, 0, 0, 0, 1, 0xf7 });
} // namespace

TEST (RecordedSession, ReadsEachMessageWithWhatTheDeviceSaidAndWhen)
{
    const auto s = read (session);

    EXPECT_EQ (s.runId, "0a1b2c");
    EXPECT_EQ (s.portName, "Demo Synth MIDI");
    EXPECT_EQ (s.imageSha256, "ab12");
    EXPECT_EQ (s.exitCode, 5);
    EXPECT_TRUE (s.deviceWentAway());
    EXPECT_EQ (s.deviceName(), "Demo");
    ASSERT_EQ (s.exchanges.size(), 5u);

    EXPECT_EQ (s.exchanges[0].sent.bytes, handshake);
    EXPECT_EQ (s.exchanges[0].replies[0].afterMs, 10.0);
    // The clock is a reply of its own, 20 ms after the start; the acknowledgement 30 ms.
    ASSERT_EQ (s.exchanges[1].replies.size(), 2u);
    EXPECT_EQ (s.exchanges[1].replies[0].bytes, bytes ({ 0xf8 }));
    EXPECT_EQ (s.exchanges[1].replies[1].afterMs, 30.0);
    EXPECT_EQ (s.exchanges[2].sent.checksum, 0x18);
    EXPECT_EQ (s.exchanges[2].replies[0].bytes, bytes ({ 0xf0, 0x7e, 0x48, 0x03, 0x7e, 0xf7 }));
    EXPECT_TRUE (s.exchanges[4].replies.empty()); // silent: the device went away
}

TEST (RecordedSession, ReadsAShortenedPacketByItsLengthIndexAndChecksum)
{
    const auto s = read ("2027-01-03T13:29:18.060Z  run 00ff00  pelloran-cli 1.1.0, transcript format 2\n"
                         "2027-01-03T13:29:18.063Z  run 00ff00  sent     f0 7e 48 04 03 07 0e 0e 03 00 05 0c 03 0b 09 0d \xe2\x80\xa6 520 bytes, "
                         "SHA-256 6d96  (data packet, index byte 3, checksum 0x5a)\n");

    ASSERT_EQ (s.exchanges.size(), 1u);
    const auto& sent = s.exchanges[0].sent;
    EXPECT_FALSE (sent.whole);
    EXPECT_EQ (sent.size, 520u);
    EXPECT_EQ (sent.indexByte, 3);
    EXPECT_EQ (sent.checksum, 0x5a);
    EXPECT_TRUE (s.cutShort());
}

TEST (RecordedSession, ChoosesTheRunAndTheDeviceOrSaysWhyNot)
{
    const std::string other = "2027-01-03T14:00:00.000Z  run 777777  pelloran-cli 1.1.0, transcript format 2\n"
                              "2027-01-03T14:00:00.001Z  run 777777  [output 1] sent     f0 7e 48 01 f7  (handshake request)\n"
                              "2027-01-03T14:00:00.001Z  run 777777  [output 2] sent     f0 7e 48 01 f7  (handshake request)\n";
    const std::string both = std::string (session) + other;

    EXPECT_EQ (readRecording (both, "t.log", { "777777", 2 }).session->exchanges.size(), 1u);
    EXPECT_EQ (readRecording (both, "t.log", { "0a1b2c", {} }).session->exchanges.size(), 5u);

    // Each refusal also by its reason and the figures it names, for the page's own words.
    using Figures = std::vector<std::string>;
    struct Row { std::string text; RecordingChoice choice; std::string error; const char* reason; Figures figures; };
    const Row rows[] {
        { both, {}, "t.log: run 777777 updated 2 devices (outputs 1, 2); choose one to replay", "several-devices", { "777777", "2", "1, 2" } },
        { both, { "123456", {} }, "t.log holds no run 123456", "no-such-run", { "123456" } },
        { both, { "777777", 5 }, "t.log: run 777777 has no lines of output 5 (it has outputs 1, 2)", "no-such-output", { "777777", "5", "1, 2" } },
        { "", {}, "t.log holds no transcript lines", "no-lines", {} },
        // Format 1: no run tags.
        { "2026-12-15T03:19:21.851Z  sent     f0 7e 48 01 f7  (handshake request)\n", {},
          "t.log is not a transcript this version replays: it has no line of transcript format 2 (a transcript of an older pelloran-cli has no run tags; record it again with this one)",
          "older-format", { "2" } },
        { "2027-01-03T14:00:00.000Z  run 777777  pelloran-cli 9.0.0, transcript format 3\n"
          "2027-01-03T14:00:00.001Z  run 777777  sent     f0 7e 48 01 f7  (handshake request)\n", {},
          "t.log: run 777777 is in transcript format 3 (\"pelloran-cli 9.0.0, transcript format 3\"); this version replays format 2",
          "other-format", { "777777", "3", "2" } },
        // The start of the run is not in the file: a log copied from its middle.
        { "2027-01-03T14:00:00.001Z  run 777777  sent     f0 7e 48 01 f7  (handshake request)\n", { "777777", {} },
          "t.log: run 777777 has no version line: its start is missing", "start-missing", { "777777" } },
        // ...and with no run named: the run that sent messages, not "no message sent".
        { "2027-01-03T14:00:00.001Z  run 777777  sent     f0 7e 48 01 f7  (handshake request)\n", {},
          "t.log: run 777777 has no version line: its start is missing", "start-missing", { "777777" } },
        { "2027-01-03T14:00:00.000Z  run 777777  pelloran-cli 1.1.0, transcript format 2\n", {},
          "t.log holds no message sent to a device: no update reached one", "nothing-sent", {} },
    };

    for (const auto& row : rows)
    {
        const auto r = readRecording (row.text, "t.log", row.choice);
        EXPECT_EQ (r.error, row.error) << row.text;
        EXPECT_STREQ (RecordingRead::reasonName (r.reason), row.reason) << row.text;
        EXPECT_EQ (r.figures, row.figures) << row.text;
    }

    const auto read = readRecording (session, "t.log");
    EXPECT_EQ (read.reason, RecordingRead::Reason::none);
    EXPECT_TRUE (read.figures.empty());
}

TEST (RecordedSession, ACutShortTranscriptIsReadUpToWhereItStops)
{
    const std::string whole (session);
    const auto cut = whole.substr (0, whole.find ("(data packet, index byte 1") + 10); // the last line cut in half

    const auto r = readRecording (cut, "t.log");
    ASSERT_TRUE (r.session.has_value()) << r.error;
    EXPECT_EQ (r.session->exchanges.size(), 4u); // the packet whose line was cut is left out
    EXPECT_TRUE (r.session->cutShort());
    EXPECT_EQ (r.note, "t.log: run 0a1b2c stops before its result (the transcript was cut short after line 14); replayed up to its message 4");
    EXPECT_EQ (r.reason, RecordingRead::Reason::cutShort);
    EXPECT_EQ (r.figures, (std::vector<std::string> { "0a1b2c", "14", "4" }));

    // Whole up to a last line without its end, whose run still has its result: read, with a note.
    const auto tail = whole + "2027-01-03T13:29:18.365+01:00  run 0a1b2c  [output 0] closed in";
    const auto t = readRecording (tail, "t.log");
    ASSERT_TRUE (t.session.has_value()) << t.error;
    EXPECT_FALSE (t.session->cutShort());
    EXPECT_EQ (t.note, "t.log: its last line is cut short and was left out");
    EXPECT_STREQ (RecordingRead::reasonName (t.reason), "last-line-cut");
}

TEST (RecordedDevice, AnswersAsRecordedThenGoesAway)
{
    std::vector<std::string> said;
    RecordedDevice device (read (session), 2.0, [&said] (const std::string& s) { said.push_back (s); });

    const auto first = device.receive (handshake.data(), handshake.size());
    ASSERT_EQ (first.replies.size(), 1u);
    EXPECT_EQ (first.replies[0].delayMs, 5.0); // 10 ms at twice the speed
    EXPECT_EQ (device.receive (start.data(), start.size()).replies.size(), 2u);
    EXPECT_EQ (device.receive (packet0.data(), packet0.size()).replies[0].bytes, bytes ({ 0xf0, 0x7e, 0x48, 0x03, 0x7e, 0xf7 }));
    EXPECT_EQ (device.receive (packet0.data(), packet0.size()).replies.size(), 1u);

    const auto last = device.receive (packet1.data(), packet1.size());
    EXPECT_TRUE (last.replies.empty());
    EXPECT_TRUE (last.goesAway);
    EXPECT_EQ (said, std::vector<std::string> { "replay: all 5 messages as recorded, and the device goes away as it did" });
}

TEST (RecordedDevice, SaysWhereTheProgramPartsFromTheRecordingAndStops)
{
    auto otherPacket = packet0;
    otherPacket[6] = 3; // another payload byte: another checksum
    otherPacket[10] = 9;
    auto otherStart = start;
    otherStart[5] = 4;

    struct Row { RecordedSession::Bytes second; std::string said; std::string why; };
    const Row rows[] {
        { otherStart, "replay: message 2 parts from the recording (other bytes): expected start f0 7e 48 02 00 03 00 00 00 00 00 00 00 02 00 00 00 00 00 00 f7 (line 7), "
                      "received start f0 7e 48 02 00 04 00 00 00 00 00 00 00 02 00 00 00 00 00 00 f7", "other bytes" },
        { handshake, "replay: message 2 parts from the recording (another message): expected start f0 7e 48 02 00 03 00 00 00 00 00 00 00 02 00 00 00 00 00 00 f7 (line 7), "
                     "received handshake request f0 7e 48 01 f7", "another message" },
    };

    for (const auto& row : rows)
    {
        std::vector<std::string> said;
        RecordedDevice device (read (session), 1.0, [&said] (const std::string& s) { said.push_back (s); });
        device.receive (handshake.data(), handshake.size());
        EXPECT_TRUE (device.receive (row.second.data(), row.second.size()).replies.empty());
        EXPECT_EQ (device.mismatch(), row.said);
        // The same in parts: the message's number, why, what the recording has and what came.
        ASSERT_TRUE (device.parting().has_value());
        EXPECT_EQ (device.parting()->message, 2u);
        EXPECT_EQ (device.parting()->why, row.why);
        ASSERT_TRUE (device.parting()->expected.has_value());
        EXPECT_EQ (device.parting()->expected->bytes, start);
        EXPECT_EQ (device.parting()->expected->line, 7);
        EXPECT_EQ (device.parting()->received.bytes, row.second);
        EXPECT_TRUE (device.receive (start.data(), start.size()).replies.empty()); // stopped: nothing more
        EXPECT_EQ (said, std::vector<std::string> { row.said });
    }

    // A data packet by its index byte and checksum, at once (max speed).
    RecordedDevice device (read (session), 0.0);
    EXPECT_EQ (device.receive (handshake.data(), handshake.size()).replies[0].delayMs, 0.0);
    device.receive (start.data(), start.size());
    device.receive (otherPacket.data(), otherPacket.size());
    EXPECT_EQ (device.mismatch(), "replay: message 3 parts from the recording (another checksum): expected data packet, index byte 0, checksum 0x18, 12 bytes (line 10), "
                                  "received data packet, index byte 0, checksum 0x19, 12 bytes");

    // Past the recording's end there is nothing it expects.
    RecordedDevice played (read (session), 0.0);
    for (const auto* message : { &handshake, &start, &packet0, &packet0, &packet1 })
        played.receive (message->data(), message->size());
    EXPECT_FALSE (played.parting().has_value());
    played.receive (handshake.data(), handshake.size());
    ASSERT_TRUE (played.parting().has_value());
    EXPECT_EQ (played.parting()->message, 6u);
    EXPECT_EQ (played.parting()->why, "");
    EXPECT_FALSE (played.parting()->expected.has_value());
    EXPECT_EQ (played.parting()->received.kind, RecordedSession::Kind::handshake);
}

TEST (RecordedDevice, TakesASpeedAboveZeroOrMax)
{
    EXPECT_EQ (RecordedDevice::speedFrom ("max"), 0.0);
    EXPECT_EQ (RecordedDevice::speedFrom ("0.5"), 0.5);

    for (auto bad : { "0", "-1", "", "fast", "2x", "nan" })
        EXPECT_FALSE (RecordedDevice::speedFrom (bad).has_value()) << bad;
}

TEST (RecordedDevice, PlaysInTheSimulatedDeviceAndItsPortGoes)
{
    SimulatedDevice device ("Demo");
    device.setRecording (std::make_shared<RecordedDevice> (read (session), 1.0));

    const auto replies = device.answer (juce::MidiMessage (handshake.data(), (int) handshake.size()));
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_EQ (replies[0].delayMs, 10.0);
    EXPECT_TRUE (sysex::parseHandshakeReply ({ replies[0].message.getRawData(), (std::size_t) replies[0].message.getRawDataSize() }).has_value());

    for (const auto* m : { &start, &packet0, &packet0, &packet1 })
        device.answer (juce::MidiMessage (m->data(), (int) m->size()));

    EXPECT_FALSE (device.isConnected());
}
