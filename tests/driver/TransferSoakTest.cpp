// SPDX-License-Identifier: GPL-3.0-or-later
// Three hundred updates in one process against one simulated device, with seeded random
// faults and reply delays and the time-outs played through the timer callback: one
// result each, the right one, the image delivered whole on success, and nothing that
// grows from update to update.
#include "support/Sanitizers.h"
#include "support/TransferRig.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
struct FaultCase
{
    const char* faults;  // "%d" stands for a packet index drawn for the update
    int result;          // for a payload that has the packet, or any payload if no "%d"
};

const FaultCase faultCases[] {
    { "",                       commandUpdateSucceeded },
    { "nak:data:%d:2",          commandUpdateSucceeded },
    { "nak:data:%d:3",          commandUpdateError },     // 3 retries spent: even the 4th's acknowledgement ends it
    { "silent:data:%d:2",       commandUpdateSucceeded },
    { "silent:data:%d:3",       commandUpdateError },
    { "garbage:data:%d",        commandUpdateSucceeded }, // no device message: only a time-out
    { "silent:handshake::3",    commandUpdateSucceeded },
    { "silent:handshake::4",    commandUpdateError },
    { "wrong:handshake",        commandUpdateError },
    { "nak:start",              commandUpdateError },
    { "silent:start",           commandUpdateTimeout },
    { "nak:end",                commandUpdateError },
    { "silent:end",             commandUpdateTimeout },
    { "twice:data:%d",          commandUpdateError },     // a reply nobody asked for
};

juce::int64 residentBytes()
{
#if JUCE_LINUX
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    return fields[1].getLargeIntValue() * (juce::int64) getpagesize();
#else
    return 0;
#endif
}

int threadCount()
{
#if JUCE_LINUX
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
#else
    return 0;
#endif
}
} // namespace

TEST (TransferSoak, ThreeHundredUpdatesInOneProcessGiveOneRightResultEachAndGrowNothing)
{
    constexpr int updates = 300, warmUp = 20;
    constexpr juce::uint16 packetSize = 16;

    TransferRig rig (packetSize);
    rig.device->setRecordWire (false); // as the demo device: nothing kept per message
    std::mt19937 random (20240611u);

    juce::int64 residentAfterWarmUp = 0;
    int threadsAfterWarmUp = 0;

    for (int u = 0; u < updates; ++u)
    {
        const auto length = (size_t) std::uniform_int_distribution<int> (0, 200) (random);
        const auto payload = ImageBuilder::countingPayload (length, (juce::uint32) random());
        const auto packets = (int) ((length + packetSize - 1) / packetSize);
        const auto& fault = faultCases[std::uniform_int_distribution<size_t> (0, std::size (faultCases) - 1) (random)];
        const auto packet = std::uniform_int_distribution<int> (0, juce::jmax (0, packets - 1)) (random);
        const juce::String faults = juce::String (fault.faults).replace ("%d", juce::String (packet));
        const auto needsPacket = juce::String (fault.faults).contains ("%d");
        const auto expected = (needsPacket && packets == 0) ? commandUpdateSucceeded : fault.result;

        SCOPED_TRACE ("update " + juce::String (u) + ": " + juce::String (length) + " bytes, faults '" + faults + "'");

        rig.device->setFaults (parseFaultList (faults).faults);
        rig.device->setReplyDelayMs (std::uniform_int_distribution<int> (0, 2) (random));
        rig.owner->commands.clear();
        rig.owner->progressSeen.clear();
        rig.log.lines.clear();
        rig.ticks = 0;

        rig.image = std::make_unique<ScopedImageFile> (ImageBuilder().payload (payload).build());
        rig.owner->pressUpdate (rig.image->file);
        rig.runToEnd (8);

        const auto results = rig.owner->results();

        ASSERT_EQ (results.size(), 1u) << rig.owner->commandText();
        ASSERT_EQ (results[0], expected) << rig.owner->commandText();
        ASSERT_EQ (rig.driver().getSession().state(), stateIdle);

        if (expected == commandUpdateSucceeded)
        {
            ASSERT_TRUE (rig.device->isComplete());
            ASSERT_EQ (rig.device->getPayload(), payload);
        }

        rig.image.reset();

        if (u + 1 == warmUp)
        {
            residentAfterWarmUp = residentBytes();
            threadsAfterWarmUp = threadCount();
        }
    }

    const auto growth = residentBytes() - residentAfterWarmUp;
    RecordProperty ("residentGrowthBytes", (int) growth);
    std::cout << "resident memory growth after the first " << warmUp << " updates: " << growth << " bytes" << std::endl;
    if (! PELLORAN_SANITIZED)
    {
        EXPECT_LT (growth, 1024 * 1024);
    }

    EXPECT_EQ (threadCount(), threadsAfterWarmUp);
}
