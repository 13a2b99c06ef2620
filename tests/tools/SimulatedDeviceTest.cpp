// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated device itself: the fault-list parser, its side of the protocol and its ports.
#include "support/TransferRig.h"
#include "driver/ProtocolMessages.h"

#include <gtest/gtest.h>

#include <atomic>

TEST (FaultList, ParsesEveryFormOfAnItem)
{
    const auto parsed = parseFaultList (" nak:data:3:4 , silent:start,garbage:handshake:*:2, wrong:end:, twice:data, echo:data::3,vanish:end,noise:data:0,restart:end");
    ASSERT_TRUE (parsed.ok()) << parsed.error;

    const std::vector<Fault> expected {
        { FaultAction::nak,     FaultPhase::data,      3, 4 },
        { FaultAction::silent,  FaultPhase::start,    -1, 1 },
        { FaultAction::garbage, FaultPhase::handshake, -1, 2 },
        { FaultAction::wrong,   FaultPhase::end,      -1, 1 },
        { FaultAction::twice,   FaultPhase::data,     -1, 1 },
        { FaultAction::echo,    FaultPhase::data,     -1, 3 },
        { FaultAction::vanish,  FaultPhase::end,      -1, 1 },
        { FaultAction::noise,   FaultPhase::data,      0, 1 },
        { FaultAction::restart, FaultPhase::end,      -1, 1 },
    };
    EXPECT_EQ (parsed.faults, expected);

    EXPECT_TRUE (parseFaultList ("").ok());
    EXPECT_TRUE (parseFaultList ("  ").faults.empty());
}

TEST (FaultList, WritesItemsBackInItsOwnSyntax)
{
    // Defaults are left out when writing: "silent:start" holds packet -1 and times 1 and shows
    // neither. The * appears only where a times value follows and the packet's place has to be
    // filled.
    for (auto text : { "nak:data:3:4", "silent:start", "garbage:handshake:*:2", "wrong:data:0" })
    {
        const auto parsed = parseFaultList (text);
        // Ends the test on a mismatch, because faults[0] below needs an element.
        ASSERT_EQ (parsed.faults.size(), 1u) << text;
        EXPECT_EQ (toString (parsed.faults[0]), juce::String (text));
    }
}

TEST (FaultList, InvalidTextGivesAClearErrorAndNoFaults)
{
    const std::pair<const char*, const char*> cases[] {
        { "bogus:data",        "fault 1 \"bogus:data\": unknown action \"bogus\"; one of nak, silent, garbage, wrong, twice, echo, vanish, noise, restart" },
        { "nak:middle",        "fault 1 \"nak:middle\": unknown phase \"middle\"; one of handshake, start, data, end" },
        { "nak",               "fault 1 \"nak\": expected action:phase[:packet[:times]]" },
        { "nak:data:1:2:3",    "fault 1 \"nak:data:1:2:3\": expected action:phase[:packet[:times]]" },
        { "nak:data:x",        "fault 1 \"nak:data:x\": packet \"x\" is not a packet index (0 or more) or *" },
        { "nak:data:-1",       "fault 1 \"nak:data:-1\": packet \"-1\" is not a packet index (0 or more) or *" },
        { "nak:data:1:0",      "fault 1 \"nak:data:1:0\": times \"0\" is not a whole number of 1 or more" },
        { "nak:data:1:two",    "fault 1 \"nak:data:1:two\": times \"two\" is not a whole number of 1 or more" },
        { "silent:start:2",    "fault 1 \"silent:start:2\": a packet index applies to the data phase only; use * or leave it empty" },
        { "nak:data,,nak:end", "fault 2 \"\": empty; expected action:phase[:packet[:times]]" },
        { "nak:data,NAK:end",  "fault 2 \"NAK:end\": unknown action \"NAK\"; one of nak, silent, garbage, wrong, twice, echo, vanish, noise, restart" },
    };

    for (const auto& [text, error] : cases)
    {
        const auto parsed = parseFaultList (text);
        EXPECT_FALSE (parsed.ok()) << text;
        EXPECT_TRUE (parsed.faults.empty()) << text;
        EXPECT_EQ (parsed.error, juce::String (error)) << text;
    }
}

//==============================================================================
TEST (SimulatedDevice, AnswersTheHandshakeWithItsNameAndPacketSize)
{
    // The two bytes of 0x1234 differ, so a size put together in the wrong byte order would come
    // back as 0x3412 and fail.
    SimulatedDevice device ("AB-1", 0x1234);
    const auto replies = device.receive (makeHandshakeRequest());
    ASSERT_EQ (replies.size(), 1u);
    // The SysEx data size leaves out the framing bytes F0 and F7, so the whole message is 27 bytes
    // long.
    EXPECT_EQ (replies[0].getSysExDataSize(), 25);

    juce::String name;
    juce::uint16 size = 0;
    ASSERT_TRUE (parseHandshakeReply (replies[0], name, size));
    EXPECT_EQ (size, 0x1234);
    // Only the beginning is compared, so the parsed name may carry more after it.
    EXPECT_TRUE (name.startsWith ("AB-1"));
    EXPECT_EQ (device.getHandshakes(), 1);
}

TEST (SimulatedDevice, ChecksEveryPacketAndKeepsThePayload)
{
    SimulatedDevice device ("D", 4);
    const std::vector<juce::uint8> payload { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };

    device.receive (makeHandshakeRequest());
    // Ten bytes in packets of 4 make three packets, holding 4, 4 and 2 bytes.
    EXPECT_TRUE (isAcknowledgement (device.receive (makeStartMessage (10, 3))[0]));

    // A damaged checksum, a wrong index and a short packet are refused.
    auto damaged = makeDataPacket (payload.data(), (juce::uint32) payload.size(), 4, 0);
    // The raw data begins with F0, so index 5 is SysEx data byte 4. Flipping the lowest bit leaves
    // the top bit clear, as a byte inside a SysEx message requires.
    const_cast<juce::uint8*> (damaged.getRawData())[5] ^= 0x01;
    EXPECT_FALSE (isAcknowledgement (device.receive (damaged)[0]));
    EXPECT_FALSE (isAcknowledgement (device.receive (makeDataPacket (payload.data(), (juce::uint32) payload.size(), 4, 1))[0]));
    // Built with a packet size of 2 where the device expects 4, so it carries too few bytes for a
    // packet that is not the last.
    EXPECT_FALSE (isAcknowledgement (device.receive (makeDataPacket (payload.data(), (juce::uint32) payload.size(), 2, 0))[0]));
    EXPECT_EQ (device.getPacketsRefused(), 3);

    // Starts at index 0 again: the three refusals have not moved the device on, and it takes the
    // right packets without a new start.
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE (isAcknowledgement (device.receive (makeDataPacket (payload.data(), (juce::uint32) payload.size(), 4, k))[0])) << k;

    // A sender that missed a reply sends its packet again, so a repeat is acknowledged; the
    // payload check at the end shows that its bytes are not stored twice.
    EXPECT_TRUE (isAcknowledgement (device.receive (makeDataPacket (payload.data(), (juce::uint32) payload.size(), 4, 2))[0])) << "the same packet again";
    EXPECT_FALSE (isAcknowledgement (device.receive (makeDataPacket (payload.data(), (juce::uint32) payload.size(), 4, 3))[0])) << "one more than announced";
    EXPECT_TRUE (isAcknowledgement (device.receive (makeEndMessage())[0]));
    EXPECT_TRUE (device.isComplete());
    // Equality also shows that the refused packets left nothing behind.
    EXPECT_EQ (device.getPayload(), payload);
}

TEST (SimulatedDevice, ReportsEachCompletionWithItsPayload)
{
    SimulatedDevice device ("D", 4);
    std::vector<std::vector<juce::uint8>> completed;
    device.setOnComplete ([&completed] (const std::vector<juce::uint8>& payload) { completed.push_back (payload); });

    auto update = [&device] (const std::vector<juce::uint8>& payload)
    {
        const auto length = (juce::uint32) payload.size();
        // Rounds up to whole packets of 4: 5 bytes need (5 + 3) / 4 = 2 packets, and 3 bytes need
        // 1.
        const auto packets = (length + 3) / 4;
        device.receive (makeHandshakeRequest());
        device.receive (makeStartMessage (length, packets));
        for (juce::uint32 k = 0; k < packets; ++k)
            device.receive (makeDataPacket (payload.data(), length, 4, (juce::int32) k));
        // Only the reply to the end message is judged here; a refused start or packet would show
        // up as a refused end or a wrong payload.
        return isAcknowledgement (device.receive (makeEndMessage())[0]);
    };

    // The second payload is shorter than the first, so bytes left over from the first update would
    // make the comparison fail.
    const std::vector<juce::uint8> first { 1, 2, 3, 4, 5 }, second { 9, 8, 7 };
    EXPECT_TRUE (update (first));
    EXPECT_TRUE (update (second)); // right after the first: reported as well
    ASSERT_EQ (completed.size(), 2u);
    EXPECT_EQ (completed[0], first);
    EXPECT_EQ (completed[1], second);

    device.receive (makeHandshakeRequest());
    device.receive (makeStartMessage (5, 2));
    // Two packets were announced and none was sent, so the end comes too early.
    EXPECT_FALSE (isAcknowledgement (device.receive (makeEndMessage())[0]));
    EXPECT_EQ (completed.size(), 2u) << "an end refused is no completion";
}

TEST (SimulatedDevice, RefusesAStartThatDisagreesWithItsPacketSizeAndAnEarlyEnd)
{
    SimulatedDevice device ("D", 4);
    device.receive (makeHandshakeRequest());
    // Ten bytes at packet size 4 need three packets, so an announcement of two contradicts the
    // length.
    EXPECT_FALSE (isAcknowledgement (device.receive (makeStartMessage (10, 2))[0]));
    // The refused start does no lasting harm: the right one is taken without another handshake.
    EXPECT_TRUE (isAcknowledgement (device.receive (makeStartMessage (10, 3))[0]));
    EXPECT_FALSE (isAcknowledgement (device.receive (makeEndMessage())[0]));
    EXPECT_FALSE (device.isComplete());
}

TEST (SimulatedDevice, FaultsApplyToTheirPhaseAndPacketAsOftenAsAsked)
{
    SimulatedDevice device ("D", 2);
    // Two faults match packet 1 and are used in the order listed, each until its times run out:
    // one garbage reply, two refusals, then the normal acknowledgement. The noise fault names
    // packet 0 and so leaves packet 1 alone.
    device.setFaults (parseFaultList ("garbage:data:1,nak:data:1:2,wrong:handshake,echo:start,twice:end,noise:data:0").faults);
    const std::vector<juce::uint8> payload { 1, 2, 3, 4 };

    const auto wrong = device.receive (makeHandshakeRequest());
    ASSERT_EQ (wrong.size(), 1u);
    // The wrong fault answers with a valid message of another kind, here an acknowledgement where
    // a handshake reply is due.
    EXPECT_TRUE (isAcknowledgement (wrong[0]));
    // The fault was good for one use, so this handshake no longer meets it.
    device.receive (makeHandshakeRequest());

    const auto echoed = device.receive (makeStartMessage (4, 2));
    ASSERT_EQ (echoed.size(), 1u);
    // An echo sends the request itself back; the test compares the lengths only.
    EXPECT_EQ (echoed[0].getRawDataSize(), makeStartMessage (4, 2).getRawDataSize());
    device.receive (makeStartMessage (4, 2));

    const auto noise = device.receive (makeDataPacket (payload.data(), (juce::uint32) payload.size(), 2, 0));
    // Noise adds three foreign messages in front of the real reply, so a receiver has to skip them
    // and still find the acknowledgement in fourth place.
    ASSERT_EQ (noise.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (isDeviceMessage (noise[(size_t) i]));
    EXPECT_TRUE (isAcknowledgement (noise[3]));

    const auto garbage = device.receive (makeDataPacket (payload.data(), (juce::uint32) payload.size(), 2, 1));
    // Garbage replaces the reply altogether: three foreign messages and no acknowledgement among
    // them.
    ASSERT_EQ (garbage.size(), 3u);
    for (const auto& m : garbage)
        EXPECT_FALSE (isDeviceMessage (m));

    // The third and last of these sends is the first to get past the faults for packet 1.
    EXPECT_FALSE (isAcknowledgement (device.receive (makeDataPacket (payload.data(), (juce::uint32) payload.size(), 2, 1))[0]));
    EXPECT_FALSE (isAcknowledgement (device.receive (makeDataPacket (payload.data(), (juce::uint32) payload.size(), 2, 1))[0]));
    EXPECT_TRUE (isAcknowledgement (device.receive (makeDataPacket (payload.data(), (juce::uint32) payload.size(), 2, 1))[0]));

    const auto twice = device.receive (makeEndMessage());
    ASSERT_EQ (twice.size(), 2u);
    EXPECT_TRUE (isAcknowledgement (twice[0]) && isAcknowledgement (twice[1]));
    // Packet 1 was sent four times, yet its bytes appear once.
    EXPECT_EQ (device.getPayload(), payload);
    // Every fault in the list has been used as often as asked, so none is left pending.
    EXPECT_TRUE (device.getPendingFaults().empty());
    EXPECT_EQ (device.getPacketsRefused(), 0); // faults are not refusals
}

// A device that restarts to run what it was sent: its reply is given, then it is gone.
TEST (SimulatedDevice, RestartRepliesThenDisconnects)
{
    SimulatedDevice device ("D", 2);
    device.setFaults (parseFaultList ("restart:end").faults);
    const std::vector<juce::uint8> payload { 1, 2 };
    device.receive (makeHandshakeRequest());
    device.receive (makeStartMessage (2, 1));
    device.receive (makeDataPacket (payload.data(), (juce::uint32) payload.size(), 2, 0));
    EXPECT_TRUE (device.isConnected());

    const auto replies = device.receive (makeEndMessage());
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_TRUE (isAcknowledgement (replies[0]));
    EXPECT_TRUE (device.isComplete());
    EXPECT_FALSE (device.isConnected());
    EXPECT_TRUE (device.receive (makeHandshakeRequest()).empty()) << "gone: it answers nothing more";
}

TEST (SimulatedDevice, KeepsTheWireLogOnlyWhenAskedAndUntilCleared)
{
    SimulatedDevice device ("D", 2);
    device.receive (makeHandshakeRequest());
    // The handshake counter runs whether or not the wire is recorded.
    EXPECT_TRUE (device.getWireLog().empty()) << "not recorded unless asked for";
    EXPECT_EQ (device.getHandshakes(), 1);

    device.setRecordWire (true);
    device.receive (makeHandshakeRequest());
    // A note is no protocol message and is logged as "other"; the handshake from before recording
    // began is missing from the summary.
    device.receive (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1));
    EXPECT_EQ (device.getWireSummary().joinIntoString ("|"), "handshake|other");

    device.setRecordWire (false);
    device.receive (makeEndMessage());
    // Switching the recording off keeps the two entries already there and adds none for the end
    // message.
    EXPECT_EQ (device.getWireLog().size(), 2u);

    device.clearReceived();
    EXPECT_TRUE (device.getWireLog().empty());
    EXPECT_EQ (device.getHandshakes(), 0);
}

//==============================================================================
namespace
{
// Collects what an input delivers and notes the thread it came on. The vector has no lock: it may
// be read only once the ports are idle, when no delivery is under way.
struct CountingCallback : juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        // The flag is set and never cleared, so a single delivery on the message thread is enough
        // to be noticed.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            onMessageThread = true;

        received.push_back (message);
    }

    std::vector<juce::MidiMessage> received; // read after waitUntilIdle
    std::atomic<bool> onMessageThread { false };
};
} // namespace

TEST (SimulatedMidiPorts, ListsOpensAndDeliversRepliesOnItsOwnThread)
{
    SimulatedMidiPorts ports;
    auto a = std::make_shared<SimulatedDevice> ("A", 8);
    auto b = std::make_shared<SimulatedDevice> ("B", 8);
    ports.addDevice (a);
    // With an output only, B appears in one list and not in the other, which shows that the
    // directions are listed separately.
    ports.addDevice (b, SimulatedPortOptions::only (PortDirection::output));

    EXPECT_EQ (ports.getNames (PortDirection::output).joinIntoString ("|"), "A MIDI|B MIDI");
    EXPECT_EQ (ports.getNames (PortDirection::input).joinIntoString ("|"), "A MIDI");
    EXPECT_EQ (ports.openOutput ("no such port"), nullptr);
    EXPECT_EQ (ports.openOutput (ports.getInputs()[0].identifier), nullptr) << "an input's identifier opens no output";

    // Declared before the ports that use it, so it is destroyed after them.
    CountingCallback callback;
    auto output = ports.openOutput (ports.getOutputs()[0].identifier);
    auto input = ports.openInput (ports.getInputs()[0].identifier, callback);
    ASSERT_NE (output, nullptr);
    ASSERT_NE (input, nullptr);

    // The device does get this message; it is the input that drops the reply, and starting it
    // later does not bring the reply back.
    output->sendMessageNow (makeHandshakeRequest()); // not started: the reply is dropped
    ports.waitUntilIdle();
    EXPECT_TRUE (callback.received.empty());

    input->start();
    output->sendMessageNow (makeHandshakeRequest());
    ports.waitUntilIdle();
    ASSERT_EQ (callback.received.size(), 1u);
    // The test runs on the message thread, so false means that the ports delivered from a thread
    // of their own.
    EXPECT_FALSE (callback.onMessageThread.load());

    input->stop();
    output->sendMessageNow (makeHandshakeRequest());
    ports.waitUntilIdle();
    // Still the one reply from the time between start and stop.
    EXPECT_EQ (callback.received.size(), 1u);

    // A disconnected device vanishes from both lists but stays registered, so that setConnected
    // (true) can bring it back.
    a->setConnected (false);
    EXPECT_EQ (ports.getNames (PortDirection::output).joinIntoString ("|"), "B MIDI");
    EXPECT_TRUE (ports.getNames (PortDirection::input).isEmpty());
    // Connected again first, so that the missing name below is due to the removal and not to the
    // lost connection.
    a->setConnected (true);
    ports.removeDevice (a);
    EXPECT_EQ (ports.getNames (PortDirection::output).joinIntoString ("|"), "B MIDI");

    // An opened port counts as open until its object is destroyed, even though its device has been
    // removed.
    EXPECT_EQ (ports.getOpenNames (PortDirection::output).joinIntoString ("|"), "A MIDI");
    output.reset();
    input.reset();
    EXPECT_TRUE (ports.getOpenNames (PortDirection::output).isEmpty());
    EXPECT_TRUE (ports.getOpenNames (PortDirection::input).isEmpty());
}

TEST (SimulatedMidiPorts, DelaysRepliesAsConfigured)
{
    SimulatedMidiPorts ports;
    auto device = std::make_shared<SimulatedDevice> ("A", 8);
    device->setReplyDelayMs (40);
    ports.addDevice (device);

    CountingCallback callback;
    auto output = ports.openOutput (ports.getOutputs()[0].identifier);
    auto input = ports.openInput (ports.getInputs()[0].identifier, callback);
    input->start();

    // Taken before sending, so the measured time covers the whole delay.
    const auto sent = juce::Time::getMillisecondCounterHiRes();
    output->sendMessageNow (makeHandshakeRequest());
    ports.waitUntilIdle();
    // Allows 1 ms below the configured 40 for differences between clocks. It also shows that
    // waitUntilIdle counts a delayed reply as work still to be done.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - sent, 39.0);
    EXPECT_EQ (callback.received.size(), 1u);
    input->stop();
}
