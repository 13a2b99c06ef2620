// SPDX-License-Identifier: GPL-3.0-or-later
// The driver against the simulated device: progress, log lines, time-outs played
// by calling timerCallback, edge cases of the state machine and the refusals.
#include "support/TransferRig.h"

#include <gtest/gtest.h>

namespace
{
// These tests drive a whole transfer through a rig that joins the driver, its owner and a
// simulated device, then compare the commands the owner received, the messages that reached the
// device and the driver's final state. An acknowledgement or a time-out makes the driver post a
// command, and the owner's handling of that command sends the next message. Commands are therefore
// handled only when the rig lets messages run, and several tests use that gap to slip something in
// between. This constant is a clean run of four packets: SendNext comes once per packet and once
// more to send the end message.
const juce::String transferred = expandRepeats ("ShowProgress SendStart SendNext*5 Succeeded Reset");

// Gives the whole message with its framing, so that two packets can be compared byte for byte.
std::vector<juce::uint8> bytesOf (const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}

// Counts exact matches only; a line that merely contains the text is not counted.
int count (const juce::StringArray& lines, const juce::String& line)
{
    int n = 0;
    for (const auto& l : lines)
        n += l == line ? 1 : 0;
    return n;
}
} // namespace

TEST (TransferDriver, ProgressRisesByQuartersForFourPacketsAndFallsToZeroOnReset)
{
    TransferRig rig (256);
    const auto payload = ImageBuilder::countingPayload (1000, 11);
    rig.transfer (payload);

    ASSERT_EQ (rig.owner->commandText(), transferred);
    // Seen when each command arrived: ShowProgress, SendStart, then SendNext after the
    // start acknowledgement and after each packet's, then the result and the reset.
    const std::vector<double> expected { 0.0, 0.0, 0.0, 0.25, 0.5, 0.75, 1.0, 1.0, 1.0 };
    EXPECT_EQ (rig.owner->progressSeen, expected);
    EXPECT_EQ (rig.driver().progress.load(), 0.0);
    EXPECT_EQ (rig.driver().getSession().packetCount(), 0u);
}

TEST (TransferDriver, ThousandBytesInPacketsOf256AreFourFullLengthPackets)
{
    TransferRig rig (256);
    const auto payload = ImageBuilder::countingPayload (1000, 12);
    rig.transfer (payload);

    ASSERT_EQ (rig.owner->commandText(), transferred);
    EXPECT_EQ (rig.wireText(), "hs start d0 d1 d2 d3 end");
    EXPECT_EQ (rig.device->getPayload(), payload);
    EXPECT_EQ (rig.device->getAnnouncedPacketCount(), 4u);

    const auto wire = rig.device->getWireLog();
    // Handshake, start, four packets and end. The checks below index into this log, so a wrong
    // size has to stop the test here.
    ASSERT_EQ (wire.size(), 7u);
    EXPECT_EQ (decodeStart (wire[1]), std::make_pair (1000u, 4u));

    // Entries 2 to 5 are the packets d0 to d3; the short last one is sent at full length like the
    // others.
    for (size_t i = 2; i < 6; ++i)
        EXPECT_EQ (wire[i].getRawDataSize(), 2 * 256 + 8);

    // The last packet carries 232 payload bytes; the rest of it is padding below 0x80.
    const auto* last = wire[5].getSysExData();
    // Byte 231 of the last packet is payload byte 768 + 231 = 999. Its low nibble is the second of
    // its pair, after the four leading bytes.
    EXPECT_EQ (last[4 + 2 * 231 + 1], payload[999] & 0x0f);
    for (int i = 2 * 232; i < 2 * 256; ++i)
        EXPECT_LT (last[4 + i], 0x80);
}

TEST (TransferDriver, LogLinesAreByteExact)
{
    TransferRig rig (2);
    rig.transfer ({ 0x12, 0xab });

    ASSERT_EQ (rig.owner->commandText(), expandRepeats ("ShowProgress SendStart SendNext*2 Succeeded Reset"));
    // Packets are the only messages written to the log: the handshake, start and end messages
    // leave no line. Each packet gives an index line and then its raw bytes in hex.
    const juce::StringArray expected { "scanAndSetMidiDevice",
                                       "scanAndSetMidiDevice",
                                       "Send Data, index: 0",
                                       "f0 7e 48 04 00 01 02 0a 0b 01 08 f7" };
    EXPECT_EQ (rig.log.lines, expected);
}

TEST (TransferDriver, EmptyPayloadGoesFromStartStraightToEnd)
{
    TransferRig rig (8);
    rig.transfer ({});

    // With no packets to send, the first SendNext already finds nothing left and sends the end
    // message.
    EXPECT_EQ (rig.owner->commandText(), "ShowProgress SendStart SendNext Succeeded Reset");
    EXPECT_EQ (rig.wireText(), "hs start end");
    // Progress stays at zero even when the result arrives, where a transfer with packets would
    // show 1.0.
    for (auto p : rig.owner->progressSeen)
        EXPECT_EQ (p, 0.0);
    EXPECT_TRUE (rig.device->isComplete());
    EXPECT_EQ (rig.device->getAnnouncedPacketCount(), 0u);
    EXPECT_EQ (count (rig.log.lines, "scanAndSetMidiDevice"), 2);
    // Together with the count above, this shows that no packet line was logged.
    EXPECT_EQ (rig.log.lines.size(), 2);
}

TEST (TransferDriver, TimersMakeFourHandshakeRequestsThenAnError)
{
    TransferRig rig;
    rig.device->setFaults (parseFaultList ("silent:handshake::100").faults);
    rig.start ({ 1, 2, 3 });
    EXPECT_EQ (rig.wireText(), "hs");

    for (int retry = 1; retry <= 3; ++retry)
    {
        rig.driver().timerCallback();
        rig.settle();
        EXPECT_EQ (rig.wireText(), expandRepeats ("hs*" + juce::String (retry + 1)));
        EXPECT_EQ (rig.driver().getSession().handshakeRetries(), retry);
        EXPECT_EQ (rig.driver().getSession().state(), stateHandshake);
        EXPECT_EQ (rig.owner->commandText(), "ShowProgress");
        EXPECT_EQ (count (rig.log.lines, "scanAndSetMidiDevice"), 2 + retry); // each retry rescans
    }

    rig.driver().timerCallback();
    rig.settle();
    EXPECT_EQ (rig.owner->commandText(), "ShowProgress Error");
    EXPECT_EQ (rig.wireText(), "hs hs hs hs");
    EXPECT_EQ (rig.driver().getSession().state(), stateIdle);
    EXPECT_FALSE (rig.driver().isOutputOpen());
    EXPECT_FALSE (rig.driver().isInputOpen());
    EXPECT_FALSE (rig.driver().isTimerRunning());
}

TEST (TransferDriver, ADataTimeOutSendsTheSamePacketAgainAndLogsItAgain)
{
    TransferRig rig (4);
    rig.device->setFaults (parseFaultList ("silent:data:1").faults);
    const auto payload = ImageBuilder::countingPayload (12, 4);
    rig.start (payload);

    ASSERT_EQ (rig.wireText(), "hs start d0 d1");
    EXPECT_EQ (rig.driver().getSession().state(), stateData);
    EXPECT_EQ (rig.driver().getSession().packetIndex(), 1);
    const auto linesBefore = rig.log.lines;

    rig.driver().timerCallback();
    EXPECT_EQ (rig.driver().getSession().dataRetries(), 1);
    rig.settle();

    const auto wire = rig.device->getWireLog();
    ASSERT_GE (wire.size(), 5u);
    EXPECT_EQ (bytesOf (wire[4]), bytesOf (wire[3])); // same packet, same index byte
    ASSERT_GE (rig.log.lines.size(), linesBefore.size() + 2);
    EXPECT_EQ (rig.log.lines[linesBefore.size()], "Send Data, index: 1");
    EXPECT_EQ (rig.log.lines[linesBefore.size() + 1], linesBefore[linesBefore.size() - 1]);

    EXPECT_EQ (rig.owner->commandText(), transferred); // three packets and one resend
    EXPECT_EQ (rig.wireText(), "hs start d0 d1 d1 d2 end");
    EXPECT_EQ (rig.device->getPayload(), payload);
}

TEST (TransferDriver, StartAndEndTimeOutWithoutRetry)
{
    for (auto faults : { "silent:start", "silent:end" })
    {
        SCOPED_TRACE (faults);
        TransferRig rig;
        rig.device->setFaults (parseFaultList (faults).faults);
        rig.transfer (ImageBuilder::countingPayload (10));

        EXPECT_EQ (rig.ticks, 1);
        EXPECT_TRUE (rig.owner->commandText().endsWith ("Timeout"));
        EXPECT_EQ (rig.driver().getSession().state(), stateIdle);
        EXPECT_FALSE (rig.driver().isTimerRunning());
    }
}

TEST (TransferDriver, SlowRealTimerEndsAnUnansweredStartAfterFiveSeconds)
{
    TransferRig rig;
    rig.device->setFaults (parseFaultList ("silent:start").faults);
    rig.image = std::make_unique<ScopedImageFile> (ImageBuilder().payload ({ 1, 2, 3 }).build());

    const auto started = juce::Time::getMillisecondCounterHiRes();
    rig.owner->pressUpdate (rig.image->file);

    while (! rig.owner->hasResult() && juce::Time::getMillisecondCounterHiRes() - started < 30000)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    rig.settle();

    EXPECT_EQ (rig.owner->commandText(), "ShowProgress SendStart Timeout");
    EXPECT_EQ (rig.wireText(), "hs start");
    EXPECT_GE (elapsed, 4900.0); // never early; how late is not asserted
    EXPECT_EQ (rig.driver().getSession().state(), stateIdle);
}

TEST (TransferDriver, ADeviceMessageWhileIdleRestartsTheTimerOnly)
{
    // Only the input port is found: the driver stays idle with the input open.
    TransferRig rig (8, "TestDev", false);
    rig.ports.addDevice (rig.device, SimulatedPortOptions::only (PortDirection::input));
    rig.transfer ({ 1, 2 });
    ASSERT_EQ (rig.owner->commandText(), "ShowProgress NotFound");
    ASSERT_TRUE (rig.driver().isInputOpen());
    EXPECT_FALSE (rig.driver().isTimerRunning());

    rig.ports.sendFromDevice (rig.device, SimulatedDevice::makeAcknowledgement());
    rig.settle();
    EXPECT_TRUE (rig.driver().isTimerRunning());

    rig.driver().timerCallback();
    rig.settle();
    EXPECT_EQ (rig.owner->commandText(), "ShowProgress NotFound");
    EXPECT_EQ (rig.driver().getSession().state(), stateIdle);
    EXPECT_EQ (rig.wireText(), "");
}

TEST (TransferDriver, NonDeviceMessagesChangeNothingNotEvenTheTimer)
{
    TransferRig rig;
    rig.device->setFaults (parseFaultList ("silent:handshake").faults);
    rig.start (ImageBuilder::countingPayload (30));
    rig.driver().stopTimer();

    const juce::uint8 shortSysEx[] { 0x7e };
    const juce::uint8 otherDevice[] { 0x7e, 0x49, 0x03, 0x7f };
    for (const auto& message : { juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90),
                                 juce::MidiMessage::controllerEvent (1, 7, 100),
                                 juce::MidiMessage::midiClock(),
                                 juce::MidiMessage::createSysExMessage (shortSysEx, 1),
                                 juce::MidiMessage::createSysExMessage (otherDevice, 4) })
        rig.ports.sendFromDevice (rig.device, message);

    rig.settle();
    EXPECT_FALSE (rig.driver().isTimerRunning());
    EXPECT_EQ (rig.driver().getSession().state(), stateHandshake);
    EXPECT_EQ (rig.owner->commandText(), "ShowProgress");

    // The handshake is still awaited: the retry's request is answered and the transfer goes on.
    EXPECT_EQ (rig.driver().getSession().handshakeRetries(), 0);
    rig.driver().startTimer (UpdateLimits {}.timeoutMs); // running again, as this test had it before stopping it
    rig.runToEnd();
    EXPECT_EQ (rig.ticks, 1);
    EXPECT_EQ (rig.owner->commandText(), transferred);
}

TEST (TransferDriver, ASecondReplyWhileTheStartIsHeldEndsInErrorAndNoStartIsSent)
{
    TransferRig rig;
    rig.owner->drive = false;
    rig.start (ImageBuilder::countingPayload (30));
    ASSERT_EQ (rig.owner->commandText(), "ShowProgress SendStart");

    rig.ports.sendFromDevice (rig.device, SimulatedDevice::makeAcknowledgement()); // the device speaks again
    rig.ports.waitUntilIdle();
    rig.driver().takeStep (commandSendStart);
    rig.settle();

    EXPECT_EQ (rig.owner->commandText(), "ShowProgress SendStart Error Reset");
    EXPECT_EQ (rig.wireText(), "hs");
}

TEST (TransferDriver, ALateReplyBeforeADataResendGoesOutIsNotTakenForTheResend)
{
    TransferRig rig;
    rig.device->setFaults (parseFaultList ("silent:data:1").faults);
    rig.start (ImageBuilder::countingPayload (30));
    ASSERT_EQ (rig.wireText(), "hs start d0 d1");

    rig.owner->beforeAct = [&rig] (int command)
    {
        if (command == commandSendNextPacket) // the resend is asked for, and the late answer arrives first
            rig.ports.sendFromDevice (rig.device, SimulatedDevice::makeAcknowledgement());

        rig.ports.waitUntilIdle();
    };
    rig.driver().timerCallback();
    rig.runToEnd();

    EXPECT_EQ (rig.owner->commandText(), "ShowProgress SendStart SendNext SendNext SendNext Reset Error");
    EXPECT_EQ (rig.wireText(), "hs start d0 d1");
}

TEST (TransferDriver, ThePacketCountOfALargePayloadKeepsItsLastPartialPacket)
{
    // 32768 packets of 512 bytes and one more byte: a single-precision quotient of the
    // nibble count (33554434, not exact in a float) would announce 32768 and drop the byte.
    TransferRig rig (512);
    // Stops after the start message, since only the announced numbers matter and 32769 packets
    // would follow.
    rig.device->setFaults (parseFaultList ("nak:start").faults);
    rig.transfer (ImageBuilder::countingPayload (512u * 32768u + 1u));

    const auto wire = rig.device->getWireLog();
    ASSERT_EQ (wire.size(), 2u);
    EXPECT_EQ (decodeStart (wire[1]), std::make_pair (16777217u, 32769u));
}

TEST (TransferDriver, AnImageThatCannotBeLoadedWhollyIsRefusedBeforeAnyPortIsUsed)
{
    const auto payload = ImageBuilder::countingPayload (40);
    const juce::MemoryBlock longerThanFile = ImageBuilder().payload (payload).payloadLength (41).build();
    const juce::MemoryBlock hugeLength = ImageBuilder().payload (payload).payloadLength (0xffffffffu).build();
    const juce::MemoryBlock changedSinceChecked = ImageBuilder().payload (payload).checksum (0x55).build();
    juce::MemoryBlock notAnImage = ImageBuilder().payload (payload).build();
    static_cast<char*> (notAnImage.getData())[0] = 'X';

    const std::vector<const juce::MemoryBlock*> images { &longerThanFile, &hugeLength, &changedSinceChecked, &notAnImage, nullptr };

    for (const auto* bytes : images)
    {
        TransferRig rig;
        const ScopedImageFile file (bytes != nullptr ? *bytes : juce::MemoryBlock());
        const auto chosen = bytes != nullptr ? file.file : file.file.getSiblingFile ("missing-image.bin");

        rig.driver().scanAndSetMidiDevice();
        rig.owner->pressUpdate (chosen);
        rig.runToEnd();

        EXPECT_EQ (rig.owner->commandText(), "ShowProgress Error");
        EXPECT_EQ (rig.wireText(), "");
        EXPECT_EQ (rig.driver().getSession().state(), stateIdle);
        EXPECT_FALSE (rig.driver().isOutputOpen());
        EXPECT_FALSE (rig.driver().isInputOpen());
    }
}

TEST (TransferDriver, CommandsHandledAfterAResetSendNothing)
{
    TransferRig rig;
    rig.transfer (ImageBuilder::countingPayload (30));
    ASSERT_EQ (rig.owner->commandText(), transferred);
    rig.device->clearReceived();

    rig.driver().takeStep (commandSendStart);
    rig.driver().takeStep (commandSendNextPacket);
    rig.settle();

    EXPECT_EQ (rig.wireText(), "");
    EXPECT_EQ (rig.owner->commandText(), transferred);
}

TEST (TransferDriver, RepliesAfterADelayOnTheirOwnThreadStillComplete)
{
    TransferRig rig (16);
    rig.device->setReplyDelayMs (3);
    const auto payload = ImageBuilder::countingPayload (100, 9);
    rig.transfer (payload);

    // 100 bytes in packets of 16 are seven packets, so there are seven SendNext for them and an
    // eighth for the end.
    EXPECT_EQ (rig.owner->commandText(), expandRepeats ("ShowProgress SendStart SendNext*8 Succeeded Reset"));
    EXPECT_EQ (rig.device->getPayload(), payload);
}

TEST (TransferDriver, ASecondTransferAfterTheFirstStartsFromScratch)
{
    TransferRig rig (8);
    const auto first = ImageBuilder::countingPayload (30, 1);
    const auto second = ImageBuilder::countingPayload (50, 2);
    rig.transfer (first);
    ASSERT_EQ (rig.owner->commandText(), transferred);

    // The recorders keep adding to their lists, so they are emptied to hold the second run alone;
    // the driver itself is left as the first transfer ended.
    rig.owner->commands.clear();
    rig.owner->progressSeen.clear();
    rig.device->clearReceived();
    rig.transfer (second);

    // 50 bytes in packets of 8 are seven packets, against four in the first run; a count or index
    // left over from it would change this text.
    EXPECT_EQ (rig.owner->commandText(), expandRepeats ("ShowProgress SendStart SendNext*8 Succeeded Reset"));
    EXPECT_EQ (rig.device->getPayload(), second);
}

TEST (TransferDriver, DestroyingTheDriverMidTransferClosesItsPortsAndSendsNothingMore)
{
    TransferRig rig (8);
    // The delay keeps the handshake reply away until after the owner has been destroyed.
    rig.device->setReplyDelayMs (20);
    rig.image = std::make_unique<ScopedImageFile> (ImageBuilder().payload (ImageBuilder::countingPayload (30)).build());
    rig.owner->pressUpdate (rig.image->file);

    rig.owner.reset(); // the panel goes while the handshake reply is on its way
    // Asked of the ports, because the driver went with its owner.
    EXPECT_TRUE (rig.ports.getOpenNames (PortDirection::output).isEmpty());
    EXPECT_TRUE (rig.ports.getOpenNames (PortDirection::input).isEmpty());

    // Lets the late reply arrive and then runs the message queue, so that a callback still aimed
    // at the destroyed driver would show itself.
    rig.ports.waitUntilIdle();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (rig.wireText(), "hs");
}

TEST (TransferDriver, HalfOpenPortsStayOpenUntilTheNextReset)
{
    TransferRig rig (8, "TestDev", false);
    rig.ports.addDevice (rig.device, SimulatedPortOptions::only (PortDirection::output));
    rig.transfer ({ 1, 2, 3 });

    EXPECT_EQ (rig.owner->commandText(), "ShowProgress NotFound");
    EXPECT_TRUE (rig.driver().isOutputOpen());
    EXPECT_EQ (rig.driver().getSession().state(), stateIdle);
    EXPECT_EQ (rig.wireText(), "");

    rig.driver().reset();
    EXPECT_FALSE (rig.driver().isOutputOpen());
}

TEST (TransferDriver, AReplyAcceptedAfterARescanLostTheOutputEndsInErrorInsteadOfWaitingForever)
{
    TransferRig rig;
    rig.device->setFaults (parseFaultList ("silent:handshake").faults);
    rig.start (ImageBuilder::countingPayload (30));

    // The device's output port now fails to open: the retry's rescan closes the old one and sends nothing.
    rig.ports.removeDevice (rig.device);
    rig.ports.addDevice (rig.device, SimulatedPortOptions().failing (PortDirection::output));
    rig.driver().timerCallback();
    rig.settle();
    ASSERT_FALSE (rig.driver().isOutputOpen());
    ASSERT_TRUE (rig.driver().isInputOpen());
    EXPECT_EQ (rig.driver().getSession().handshakeRetries(), 1);

    // A late reply to the first request still comes in.
    rig.ports.sendFromDevice (rig.device, SimulatedDevice::makeHandshakeReply ("TestDev", 8));
    rig.settle();

    EXPECT_EQ (rig.owner->commandText(), "ShowProgress SendStart Error");
    EXPECT_EQ (rig.wireText(), "hs");
    EXPECT_EQ (rig.driver().getSession().state(), stateIdle);
    EXPECT_FALSE (rig.driver().isInputOpen());
}
