// SPDX-License-Identifier: GPL-3.0-or-later
// A reply that meets a time-out's decision: whichever comes first, an update gets
// exactly one result, and never "succeeded" together with anything else.
#include "support/TransferRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr int repetitions = 1000;

/** The driver stepped by hand, without a message loop between the steps: each next step
    is called once the simulated device has answered the last one (or stayed silent). */
class RaceRig
{
public:
    explicit RaceRig (const std::vector<juce::uint8>& payload)
        : image (ImageBuilder().payload (payload).build())
    {
        ports.addDevice (device);
        owner = std::make_unique<TestOwner> (ports);
        owner->drive = false;
    }

    ~RaceRig()
    {
        owner.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    FirmwareUpdate& driver() { return owner->driver; }

    void press (const char* faults)
    {
        owner->commands.clear();
        log.lines.clear();
        device->setFaults (parseFaultList (faults).faults);
        driver().beginUpdate (LoadedFirmware::read (image.file));
        ports.waitUntilIdle();
    }

    void step (TransferCommand next)
    {
        driver().takeStep (next);
        ports.waitUntilIdle();
    }

    /** Every command posted so far has reached the owner: the queue keeps posting order. */
    void drain()
    {
        auto drained = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([drained] { drained->store (true); });

        while (! drained->load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    std::vector<int> results() const { return owner->results(); }

    SimulatedMidiPorts ports;
    std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice> ("TestDev", 8);
    CapturingLogger log;
    std::unique_ptr<TestOwner> owner;
    ScopedImageFile image;
};

enum class Moment
{
    replyFirst,     // the reply is in before the time-out fires
    timeOutFirst,   // the reply comes in while the time-out's own work is done, just after it
    racingTheTimer  // the reply and the time-out start together on two threads
};

/** One repetition: the reply arrives from a helper thread around the time-out. */
void meetTheTimeOut (RaceRig& rig, const juce::MidiMessage& reply, Moment moment)
{
    auto& driver = rig.driver();
    auto replyFromInputThread = [&] { std::thread input ([&] { driver.handleIncomingMidiMessage (nullptr, reply); }); input.join(); };

    if (moment == Moment::replyFirst)
    {
        replyFromInputThread();
        driver.timerCallback();
    }
    else if (moment == Moment::timeOutFirst)
    {
        driver.timerCallback();
        replyFromInputThread();
    }
    else
    {
        std::atomic<bool> go { false };
        std::thread input ([&]
        {
            while (! go.load())
                std::this_thread::yield();

            driver.handleIncomingMidiMessage (nullptr, reply);
        });

        go = true;
        driver.timerCallback();
        input.join();
    }

    rig.drain();
}

Moment momentOf (int repetition)
{
    return static_cast<Moment> (repetition % 3);
}

} // namespace

TEST (TransferRace, TheEndsAcknowledgementAtTheEndsTimeOutGivesOneResult)
{
    RaceRig rig (ImageBuilder::countingPayload (8)); // one packet of 8
    int succeeded = 0, timedOut = 0;

    for (int r = 0; r < repetitions; ++r)
    {
        rig.press ("silent:end");
        rig.step (commandSendStart);
        rig.step (commandSendNextPacket);
        rig.step (commandSendNextPacket); // the end message, left unanswered
        ASSERT_EQ (rig.driver().getSession().state(), stateEnd) << r;

        const auto moment = momentOf (r);
        meetTheTimeOut (rig, SimulatedDevice::makeAcknowledgement(), moment);
        const auto results = rig.results();
        ASSERT_EQ (results.size(), 1u) << "repetition " << r << ": " << commandText (results);

        if (moment == Moment::timeOutFirst)
            ASSERT_EQ (results[0], commandUpdateTimeout) << "repetition " << r << ": the time-out came first";
        else if (moment == Moment::replyFirst)
            ASSERT_EQ (results[0], commandUpdateSucceeded) << "repetition " << r << ": the reply came first";
        else
            ASSERT_TRUE (results[0] == commandUpdateTimeout || results[0] == commandUpdateSucceeded) << r;

        (results[0] == commandUpdateSucceeded ? succeeded : timedOut)++;
    }

    RecordProperty ("succeeded", succeeded);
    RecordProperty ("timedOut", timedOut);
}

TEST (TransferRace, ANegativeAcknowledgementWhenTheDataRetriesAreUsedUpGivesOneError)
{
    RaceRig rig (ImageBuilder::countingPayload (8));

    for (int r = 0; r < repetitions; ++r)
    {
        rig.press ("silent:data:0:4");
        rig.step (commandSendStart);
        rig.step (commandSendNextPacket);

        for (int retry = 0; retry < UpdateLimits {}.retryLimit; ++retry)
        {
            rig.driver().timerCallback(); // spends a retry and asks for the packet again
            rig.step (commandSendNextPacket);
        }

        ASSERT_EQ (rig.driver().getSession().dataRetries(), 3) << r;
        ASSERT_EQ (rig.driver().getSession().state(), stateData) << r;

        meetTheTimeOut (rig, SimulatedDevice::makeNegativeAcknowledgement(), momentOf (r));
        const auto results = rig.results();
        ASSERT_EQ (results.size(), 1u) << "repetition " << r << ": " << commandText (results);
        ASSERT_EQ (results[0], commandUpdateError) << r;
    }
}

TEST (TransferRace, AHandshakeReplyAtTheLastHandshakeExpiryGivesOneResult)
{
    RaceRig rig (ImageBuilder::countingPayload (8));

    for (int r = 0; r < repetitions; ++r)
    {
        rig.press ("silent:handshake::4");

        for (int retry = 0; retry < UpdateLimits {}.retryLimit; ++retry)
        {
            rig.driver().timerCallback(); // rescans and asks again
            rig.ports.waitUntilIdle();
        }

        ASSERT_EQ (rig.driver().getSession().handshakeRetries(), 3) << r;
        ASSERT_EQ (rig.driver().getSession().state(), stateHandshake) << r;

        // The awaited reply, or a device message that is not one (which is an error of its own).
        const auto acceptable = (r / 3) % 2 == 0;
        const auto reply = acceptable ? SimulatedDevice::makeHandshakeReply ("TestDev", 8)
                                      : SimulatedDevice::makeAcknowledgement();
        const auto moment = momentOf (r);
        meetTheTimeOut (rig, reply, moment);
        const auto results = rig.results();
        const auto& commands = rig.owner->commands;

        if (results.empty())
        {
            // The reply was judged before the time-out: accepted, and the transfer goes on.
            ASSERT_TRUE (acceptable && moment != Moment::timeOutFirst) << r;
            ASSERT_NE (std::find (commands.begin(), commands.end(), commandSendStart), commands.end()) << r;
            ASSERT_TRUE (rig.driver().isOutputOpen()) << r;
            continue;
        }

        ASSERT_EQ (results.size(), 1u) << "repetition " << r << ": " << commandText (results);
        ASSERT_EQ (results[0], commandUpdateError) << r;

        // A start asked for by a reply accepted just before the time-out's reset sends nothing.
        rig.device->setRecordWire (true);
        rig.device->clearReceived();
        rig.driver().takeStep (commandSendStart);
        rig.device->setRecordWire (false);
        ASSERT_TRUE (rig.device->getWireLog().empty()) << r;
    }
}
