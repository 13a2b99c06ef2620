// SPDX-License-Identifier: GPL-3.0-or-later
// Every fault of the simulated device at every phase of a transfer, against the exact
// commands posted to the owner, the exact messages on the wire and the result.
#include "support/TransferRig.h"

#include <gtest/gtest.h>

namespace
{
// A table pairs each fault of the simulated device with the commands, messages, timer expiries and
// result it must lead to, and one parameterised test plays a complete transfer for each row. The
// row's fault list is parsed and given to the device, the transfer runs to its end, and the
// recorded text is compared with the row after repeats are expanded. Two separate tests cover the
// watch on the ports, which they call directly in the middle of a transfer. Each run builds its
// own rig, so no fault carries over to another row.
enum class Result { succeeded, error, timeout };

// One run of the parameterised test. In wire, hs is a handshake request and d0 to d3 are packets,
// so "d1*4" means packet 1 went out four times. The retry count starts afresh with each packet:
// "nak:data:1:2,nak:data:2:3" shows d1 three times and still allows d2 four times. Refusals and
// silences of the same packet count together: "silent:data:1,nak:data:1:2" also stops after d1*4,
// with one expiry played.
struct MatrixRow
{
    // Entries are separated by commas and read fault:phase:packet:times. Packet is left empty
    // outside the data phase, "*" matches whichever packet comes, and a missing number of times
    // means once.
    const char* faults;   // the simulated device's fault list
    const char* commands; // posted commands, in order ("word*N" = N times)
    const char* wire;     // what reached the device, in order
    int ticks;            // timer expiries played
    // Turned into the matching command by resultCommand and looked up among the posted ones.
    Result result;
};

// Four packets: 30 payload bytes in packets of 8 (the last one carries 6).
// Failures judged from a device message post their result and commandReset (handshake and
// end: error first; start and data: reset first); those decided by the timer reset at once.
const MatrixRow matrix[] {
    { "",                        "ShowProgress SendStart SendNext*5 Succeeded Reset", "hs start d0 d1 d2 d3 end",          0, Result::succeeded },

    // handshake
    { "nak:handshake",           "ShowProgress Error Reset",                          "hs",                                0, Result::error },
    { "silent:handshake",        "ShowProgress SendStart SendNext*5 Succeeded Reset", "hs hs start d0 d1 d2 d3 end",       1, Result::succeeded },
    { "silent:handshake::3",     "ShowProgress SendStart SendNext*5 Succeeded Reset", "hs*4 start d0 d1 d2 d3 end",        3, Result::succeeded },
    { "silent:handshake::4",     "ShowProgress Error",                                "hs*4",                              4, Result::error },
    { "garbage:handshake",       "ShowProgress SendStart SendNext*5 Succeeded Reset", "hs hs start d0 d1 d2 d3 end",       1, Result::succeeded },
    { "garbage:handshake::4",    "ShowProgress Error",                                "hs*4",                              4, Result::error },
    { "noise:handshake",         "ShowProgress SendStart SendNext*5 Succeeded Reset", "hs start d0 d1 d2 d3 end",          0, Result::succeeded },
    { "wrong:handshake",         "ShowProgress Error Reset",                          "hs",                                0, Result::error },
    { "twice:handshake",         "ShowProgress SendStart Error Reset",                "hs",                                0, Result::error },
    { "echo:handshake",          "ShowProgress Error Reset",                          "hs",                                0, Result::error },
    { "vanish:handshake",        "ShowProgress Error",                                "hs",                                4, Result::error },

    // start
    { "nak:start",               "ShowProgress SendStart Reset Error",                "hs start",                          0, Result::error },
    { "silent:start",            "ShowProgress SendStart Timeout",                    "hs start",                          1, Result::timeout },
    { "garbage:start",           "ShowProgress SendStart Timeout",                    "hs start",                          1, Result::timeout },
    { "noise:start",             "ShowProgress SendStart SendNext*5 Succeeded Reset", "hs start d0 d1 d2 d3 end",          0, Result::succeeded },
    { "wrong:start",             "ShowProgress SendStart Reset Error",                "hs start",                          0, Result::error },
    { "twice:start",             "ShowProgress SendStart SendNext Reset Error",       "hs start",                          0, Result::error },
    { "echo:start",              "ShowProgress SendStart Reset Error",                "hs start",                          0, Result::error },
    { "vanish:start",            "ShowProgress SendStart Timeout",                    "hs start",                          1, Result::timeout },

    // data
    { "nak:data:1",              "ShowProgress SendStart SendNext*6 Succeeded Reset", "hs start d0 d1*2 d2 d3 end",        0, Result::succeeded },
    { "nak:data:1:2",            "ShowProgress SendStart SendNext*7 Succeeded Reset", "hs start d0 d1*3 d2 d3 end",        0, Result::succeeded },
    { "nak:data:1:3",            "ShowProgress SendStart SendNext*5 Reset Error",     "hs start d0 d1*4",                  0, Result::error },
    { "nak:data:1:2,nak:data:2:3", "ShowProgress SendStart SendNext*8 Reset Error",   "hs start d0 d1*3 d2*4",             0, Result::error },
    { "nak:data:0",              "ShowProgress SendStart SendNext*6 Succeeded Reset", "hs start d0*2 d1 d2 d3 end",        0, Result::succeeded },
    { "nak:data:3",              "ShowProgress SendStart SendNext*6 Succeeded Reset", "hs start d0 d1 d2 d3*2 end",        0, Result::succeeded },
    { "nak:data:*:4",            "ShowProgress SendStart SendNext*4 Reset Error",     "hs start d0*4",                     0, Result::error },
    { "silent:data:1",           "ShowProgress SendStart SendNext*6 Succeeded Reset", "hs start d0 d1*2 d2 d3 end",        1, Result::succeeded },
    { "silent:data:1:3",         "ShowProgress SendStart SendNext*5 Reset Error",     "hs start d0 d1*4",                  3, Result::error },
    { "silent:data:1:4",         "ShowProgress SendStart SendNext*5 Error",           "hs start d0 d1*4",                  4, Result::error },
    { "silent:data:1,nak:data:1:2", "ShowProgress SendStart SendNext*5 Reset Error",  "hs start d0 d1*4",                  1, Result::error },
    { "garbage:data:1",          "ShowProgress SendStart SendNext*6 Succeeded Reset", "hs start d0 d1*2 d2 d3 end",        1, Result::succeeded },
    { "garbage:data:1:4",        "ShowProgress SendStart SendNext*5 Error",           "hs start d0 d1*4",                  4, Result::error },
    { "noise:data:1",            "ShowProgress SendStart SendNext*5 Succeeded Reset", "hs start d0 d1 d2 d3 end",          0, Result::succeeded },
    { "wrong:data:1",            "ShowProgress SendStart SendNext*6 Succeeded Reset", "hs start d0 d1*2 d2 d3 end",        0, Result::succeeded },
    { "twice:data:1",            "ShowProgress SendStart SendNext*3 Reset Error",     "hs start d0 d1",                    0, Result::error },
    { "echo:data:1",             "ShowProgress SendStart SendNext*6 Succeeded Reset", "hs start d0 d1*2 d2 d3 end",        0, Result::succeeded },
    { "vanish:data:1",           "ShowProgress SendStart SendNext*5 Error",           "hs start d0 d1",                    4, Result::error },

    // end
    { "nak:end",                 "ShowProgress SendStart SendNext*5 Error Reset",     "hs start d0 d1 d2 d3 end",          0, Result::error },
    { "silent:end",              "ShowProgress SendStart SendNext*5 Timeout",         "hs start d0 d1 d2 d3 end",          1, Result::timeout },
    { "garbage:end",             "ShowProgress SendStart SendNext*5 Timeout",         "hs start d0 d1 d2 d3 end",          1, Result::timeout },
    { "noise:end",               "ShowProgress SendStart SendNext*5 Succeeded Reset", "hs start d0 d1 d2 d3 end",          0, Result::succeeded },
    { "wrong:end",               "ShowProgress SendStart SendNext*5 Error Reset",     "hs start d0 d1 d2 d3 end",          0, Result::error },
    { "twice:end",               "ShowProgress SendStart SendNext*5 Succeeded Reset", "hs start d0 d1 d2 d3 end",          0, Result::succeeded },
    { "echo:end",                "ShowProgress SendStart SendNext*5 Error Reset",     "hs start d0 d1 d2 d3 end",          0, Result::error },
    { "vanish:end",              "ShowProgress SendStart SendNext*5 Timeout",         "hs start d0 d1 d2 d3 end",          1, Result::timeout },
};

// The switch has no default, so a compiler can warn when an enumerator is added without its
// command. The return after it is reached only by a value outside the enumeration.
int resultCommand (Result result)
{
    switch (result)
    {
        case Result::succeeded: return commandUpdateSucceeded;
        case Result::error:     return commandUpdateError;
        case Result::timeout:   return commandUpdateTimeout;
    }

    return -1;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MatrixRow. Without it a failing row would be printed as raw bytes; with it the message names the
// fault list.
void PrintTo (const MatrixRow& row, std::ostream* os) { *os << "faults \"" << row.faults << "\""; }

// Adds nothing to the base class and exists to hand a row to the test through GetParam. The plain
// tests further down share its name but not the fixture: the parameterised runs are registered
// under the prefix of their instantiation, so the names do not collide.
class TransferFaultMatrix : public testing::TestWithParam<MatrixRow> {};
} // namespace

TEST_P (TransferFaultMatrix, PostsTheseCommandsSendsTheseMessagesAndEndsSo)
{
    const auto& row = GetParam();
    const auto parsed = parseFaultList (row.faults);
    ASSERT_TRUE (parsed.ok()) << parsed.error;

    TransferRig rig (8);
    rig.device->setFaults (parsed.faults);
    const auto payload = ImageBuilder::countingPayload (30, 7);

    rig.transfer (payload);

    EXPECT_EQ (rig.owner->commandText(), expandRepeats (row.commands));
    EXPECT_EQ (rig.wireText(), expandRepeats (row.wire));
    EXPECT_EQ (rig.ticks, row.ticks);

    // Exactly one result, and it is the expected one; a failure never reports success.
    EXPECT_EQ (rig.owner->results().size(), 1u);
    EXPECT_NE (std::find (rig.owner->commands.begin(), rig.owner->commands.end(), resultCommand (row.result)),
               rig.owner->commands.end());

    if (row.result == Result::succeeded)
    {
        EXPECT_TRUE (rig.device->isComplete());
        EXPECT_EQ (rig.device->getPayload(), payload); // byte for byte
        EXPECT_EQ (rig.device->getAnnouncedLength(), 30u);
        EXPECT_EQ (rig.device->getAnnouncedPacketCount(), 4u);
    }

    // The driver never sent a packet the device had to refuse, and it is idle again with its ports closed.
    EXPECT_EQ (rig.device->getPacketsRefused(), 0);
    EXPECT_EQ (rig.driver().getSession().state(), stateIdle);
    EXPECT_FALSE (rig.driver().isOutputOpen());
    EXPECT_FALSE (rig.driver().isInputOpen());
    EXPECT_EQ (rig.driver().progress.load(), 0.0);
    EXPECT_TRUE (rig.device->getPendingFaults().empty()) << "every injected fault was used";
}

// Test names must be unique and may hold only letters, digits and underscores. The row index in
// front makes them unique even if two fault lists came out alike.
INSTANTIATE_TEST_SUITE_P (EachFaultAtEachPhase, TransferFaultMatrix, testing::ValuesIn (matrix),
                          [] (const testing::TestParamInfo<MatrixRow>& rowInfo)
                          {
                              auto name = juce::String (rowInfo.index) + "_" + juce::String (rowInfo.param.faults);

                              // The row without faults would otherwise be named by its index and a
                              // bare underscore; this makes it 0_none.
                              if (juce::String (rowInfo.param.faults).isEmpty())
                                  name << "none";

                              // Replaces character by character: a colon becomes an underscore, an
                              // asterisk an A and a comma an N. "nak:data:*:4" in row 26 becomes
                              // 26_nak_data_A_4.
                              return name.replaceCharacters (":*,", "_AN").toStdString();
                          });

// A device that leaves (its ports gone from the list) at each phase, played against the
// watch on the ports. Unplugged with no word after its last message: the watch ends the
// update at its next look, once a reply on its way has had its short time (the timer
// played here), long before any time-out. Leaving right after its last reply, as one that
// restarts to run what it was sent: the reply decides, whether it reaches the driver just
// before the watch finds the ports gone or just after; an acknowledged end is a success,
// and after any other reply the update ends at the next message, which can no longer go
// out. A device still listed is left to its transfer. Either way exactly one result, the
// driver idle with its ports closed, and the next Update finds the device once it is back.
namespace
{
enum class LastReply { none, handshake, acknowledgement };
enum class Order { replyFirst, watchFirst };

struct LeavingRow
{
    const char* what;
    const char* faults;      // the simulated device's fault list
    LastReply reply;         // a reply the device gave as it left, delivered in the row's order
    Order order;
    const char* whileListed; // commands once the watch has found the device still listed; nullptr: it left
    const char* commands;
    const char* wire;
    UpdateOutcome outcome;
    UpdateCause cause;
    UpdatePhase phase;
    juce::uint32 packet;
};

const LeavingRow leavingRows[] {
    { "unplugged at the handshake", "vanish:handshake", LastReply::none, Order::watchFirst, nullptr,
      "ShowProgress Error", "hs",
      UpdateOutcome::error, UpdateCause::deviceGone, UpdatePhase::handshake, 0 },
    { "unplugged at the start", "vanish:start", LastReply::none, Order::watchFirst, nullptr,
      "ShowProgress SendStart Error", "hs start",
      UpdateOutcome::error, UpdateCause::deviceGone, UpdatePhase::start, 0 },
    { "unplugged at a packet", "vanish:data:2", LastReply::none, Order::watchFirst, nullptr,
      "ShowProgress SendStart SendNext*3 Error", "hs start d0 d1 d2",
      UpdateOutcome::error, UpdateCause::deviceGone, UpdatePhase::data, 2 },
    { "unplugged at the end", "vanish:end", LastReply::none, Order::watchFirst, nullptr,
      "ShowProgress SendStart SendNext*5 Error", "hs start d0 d1 d2 d3 end",
      UpdateOutcome::error, UpdateCause::deviceGone, UpdatePhase::end, 4 },

    { "end acknowledged, reply first", "vanish:end", LastReply::acknowledgement, Order::replyFirst, nullptr,
      "ShowProgress SendStart SendNext*5 Succeeded Reset", "hs start d0 d1 d2 d3 end",
      UpdateOutcome::success, UpdateCause::none, UpdatePhase::end, 4 },
    { "end acknowledged, watch first", "vanish:end", LastReply::acknowledgement, Order::watchFirst, nullptr,
      "ShowProgress SendStart SendNext*5 Succeeded Reset", "hs start d0 d1 d2 d3 end",
      UpdateOutcome::success, UpdateCause::none, UpdatePhase::end, 4 },
    { "packet acknowledged, reply first", "vanish:data:1", LastReply::acknowledgement, Order::replyFirst, nullptr,
      "ShowProgress SendStart SendNext*3 Error", "hs start d0 d1",
      UpdateOutcome::error, UpdateCause::deviceGone, UpdatePhase::data, 2 },
    { "packet acknowledged, watch first", "vanish:data:1", LastReply::acknowledgement, Order::watchFirst, nullptr,
      "ShowProgress SendStart SendNext*3 Error", "hs start d0 d1",
      UpdateOutcome::error, UpdateCause::deviceGone, UpdatePhase::data, 2 },
    // The reply judged first takes its step at once: the start goes out to a port already
    // gone, and the watch then finds it gone at the start.
    { "handshake answered, reply first", "vanish:handshake", LastReply::handshake, Order::replyFirst, nullptr,
      "ShowProgress SendStart Error", "hs",
      UpdateOutcome::error, UpdateCause::deviceGone, UpdatePhase::start, 0 },
    { "handshake answered, watch first", "vanish:handshake", LastReply::handshake, Order::watchFirst, nullptr,
      "ShowProgress SendStart Error", "hs",
      UpdateOutcome::error, UpdateCause::deviceGone, UpdatePhase::handshake, 0 },

    // The same device as the simulated device plays it: its reply, then its ports gone at once.
    { "restarts after acknowledging the end", "restart:end", LastReply::none, Order::watchFirst, nullptr,
      "ShowProgress SendStart SendNext*5 Succeeded Reset", "hs start d0 d1 d2 d3 end",
      UpdateOutcome::success, UpdateCause::none, UpdatePhase::end, 4 },

    { "still listed while a packet goes unanswered", "silent:data:1", LastReply::none, Order::watchFirst,
      "ShowProgress SendStart SendNext SendNext",
      "ShowProgress SendStart SendNext*6 Succeeded Reset", "hs start d0 d1*2 d2 d3 end",
      UpdateOutcome::success, UpdateCause::none, UpdatePhase::end, 4 },
};

void PrintTo (const LeavingRow& row, std::ostream* os) { *os << row.what; }

class DeviceLeaving : public testing::TestWithParam<LeavingRow> {};
} // namespace

TEST_P (DeviceLeaving, EndsAsItsLastReplyAndTheWatchDecide)
{
    const auto& row = GetParam();
    TransferRig rig (8);
    rig.device->setFaults (parseFaultList (row.faults).faults);
    const auto payload = ImageBuilder::countingPayload (30, 7);
    rig.start (payload);
    ASSERT_EQ (rig.device->isConnected(), row.whileListed != nullptr);

    auto deliverReply = [&]
    {
        if (row.reply == LastReply::none)
            return;

        rig.ports.sendFromDevice (rig.device, row.reply == LastReply::handshake ? SimulatedDevice::makeHandshakeReply ("TestDev", 8)
                                                                                : SimulatedDevice::makeAcknowledgement());
        ASSERT_TRUE (rig.ports.waitUntilIdle()); // in the driver's hands, not yet judged
    };

    if (row.order == Order::replyFirst)
        deliverReply();

    rig.driver().checkPortsListed();

    if (row.order == Order::watchFirst)
        deliverReply();

    rig.settle();

    if (row.whileListed != nullptr)
    {
        EXPECT_EQ (rig.owner->commandText(), row.whileListed);
        EXPECT_EQ (rig.driver().getSession().state(), stateData); // still waiting on its packet
    }

    rig.driver().timerCallback(); // any wait for a reply is over
    rig.settle();

    EXPECT_EQ (rig.owner->commandText(), expandRepeats (row.commands));
    EXPECT_EQ (rig.wireText(), expandRepeats (row.wire));
    const auto result = rig.driver().getSession().lastResult();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->outcome, row.outcome);
    EXPECT_EQ (result->cause, row.cause);
    EXPECT_EQ (result->phase, row.phase);
    EXPECT_EQ (result->packetIndex, row.packet);
    EXPECT_EQ (result->retries, 0);
    EXPECT_EQ (rig.driver().getSession().state(), stateIdle);
    EXPECT_FALSE (rig.driver().isOutputOpen());
    EXPECT_FALSE (rig.driver().isInputOpen());
    EXPECT_FALSE (rig.driver().isTimerRunning());

    if (row.outcome == UpdateOutcome::success)
    {
        EXPECT_EQ (rig.device->getPayload(), payload); // the whole image, byte for byte
    }

    rig.driver().checkPortsListed(); // idle: nothing to end
    rig.settle();
    EXPECT_EQ (rig.owner->results().size(), 1u);

    // Plugged back in (or still there): the next Update finds it, with no new program or driver.
    rig.device->setConnected (true);
    rig.device->clearReceived();
    rig.owner->commands.clear();
    rig.transfer (payload);
    EXPECT_EQ (rig.owner->commandText(), expandRepeats ("ShowProgress SendStart SendNext*5 Succeeded Reset"));
    EXPECT_EQ (rig.device->getPayload(), payload);
}

INSTANTIATE_TEST_SUITE_P (AtEachPhaseInEitherOrder, DeviceLeaving, testing::ValuesIn (leavingRows),
                          [] (const testing::TestParamInfo<LeavingRow>& rowInfo)
                          {
                              return juce::String (rowInfo.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyz ")
                                                                      .replaceCharacter (' ', '_').toStdString();
                          });
