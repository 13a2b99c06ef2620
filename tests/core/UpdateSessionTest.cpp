// SPDX-License-Identifier: GPL-3.0-or-later
// The update session alone: each row is a run of inputs, each with the actions it must give.
#include "core/UpdateSession.h"
#include "core/WireFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace
{
using Input = std::function<SessionActions (UpdateSession&)>;

// Differs from the refusal below in its fifth byte alone. What either one means depends on the
// phase: an acknowledgement moves a sent start, data or end message on, but is an unexpected reply
// while a step is being waited for.
Bytes ackBytes() { return { wire::sysexStart, wire::universalNonRealTime, wire::deviceId, wire::opReply, wire::acknowledge, wire::sysexEnd }; }
Bytes nakBytes() { return { wire::sysexStart, wire::universalNonRealTime, wire::deviceId, wire::opReply, 0x00, wire::sysexEnd }; }

// Builds the reply that the session takes its packet size and the device's reported name from. The
// default name is also the default of start(), though the session looks for ports by the start's
// text and not by this one.
Bytes handshakeReplyBytes (std::uint16_t packetSize, const std::string& name = "TestDev")
{
    Bytes bytes { wire::sysexStart, wire::universalNonRealTime, wire::deviceId, wire::opHandshake };
    // Fills the fixed-size field, with zeros after a short name and without the end of one that is
    // too long, so the size behind it keeps its place.
    for (int i = 0; i < wire::deviceNameSize; ++i)
        bytes.push_back (i < (int) name.size() ? (std::uint8_t) name[(size_t) i] : 0);
    bytes.insert (bytes.end(), { 0x01, 0x00 });
    // The low byte goes first, each byte as high nibble then low nibble: a size of 8 becomes 0, 8,
    // 0, 0.
    bytes.insert (bytes.end(), { (std::uint8_t) ((packetSize >> 4) & 0x0f), (std::uint8_t) (packetSize & 0x0f),
                                 (std::uint8_t) (packetSize >> 12), (std::uint8_t) ((packetSize >> 8) & 0x0f) });
    bytes.push_back (wire::sysexEnd);
    return bytes;
}

Bytes payloadOf (std::size_t length)
{
    Bytes payload (length);
    // Neighbouring bytes differ (1, 8, 15, 22, ...), so the payload is not one repeated value.
    // Byte 3 is 22; the case that flips its lowest bit makes it 23 and moves the sum by one.
    for (std::size_t i = 0; i < length; ++i)
        payload[i] = (std::uint8_t) (i * 7 + 1);
    return payload;
}

std::uint8_t sumOf (const Bytes& bytes)
{
    // Adds in eight bits and wraps at 256, the same sum the session compares with expectedChecksum
    // before it asks for a scan.
    std::uint8_t sum = 0;
    for (auto b : bytes)
        sum = (std::uint8_t) (sum + b);
    return sum;
}

/** A start the session accepts: the payload read whole, as announced, with its checksum. */
StartRequest wholeRequest (std::size_t length, const std::string& names)
{
    StartRequest request;
    request.deviceNameText = names;
    request.payload = payloadOf (length);
    request.announcedLength = (std::uint32_t) length;
    request.expectedChecksum = sumOf (payloadOf (length));
    request.payloadRead = true;
    return request;
}

Input start (std::size_t length, std::string names = "TestDev")
{
    // Captures by copy and builds a new request at each call, so the input can be kept in a static
    // table and run long after the arguments are gone.
    return [=] (UpdateSession& s) { return s.start (wholeRequest (length, names)); };
}

Input startWith (std::function<void (StartRequest&)> change)
{
    return [=] (UpdateSession& s)
    {
        auto request = wholeRequest (20, "TestDev");
        // The change comes after the checksum and length were worked out and neither is computed
        // again. That is what lets a flipped payload byte or a length of 21 for 20 bytes reach the
        // session as a mismatch.
        change (request);
        return s.start (std::move (request));
    };
}

// The answer to a "rescan". The first scan needs both ports, or the update ends as not found.
// Later ones send the handshake again only if the ports are there and no reply has been accepted
// meanwhile; a scan that was not asked for gives no action and counts no retry.
Input scanned (bool output, bool input) { return [=] (UpdateSession& s) { return s.portsScanned (output, input); }; }
// The lambda owns the bytes, since the table's temporaries are gone when it runs. A message from
// the device arms the timer again in every phase, even after a result, so "arm5000" comes first in
// its actions; a message of another device, or an empty one, gives no action at all.
Input message (Bytes bytes) { return [=] (UpdateSession& s) { return s.deviceMessage (bytes.data(), bytes.size()); }; }
Input handshakeReply (std::uint16_t size) { return message (handshakeReplyBytes (size)); }
Input ack() { return message (ackBytes()); }
Input nak() { return message (nakBytes()); }
// Plays the expiry by hand, so no test waits five seconds. An expiry never arms the timer again,
// yet further expiries are expected after it, as in the three handshake retries, so a timer armed
// once has to go on firing until it is stopped.
Input timer() { return [] (UpdateSession& s) { return s.timerExpired(); }; }
// The answer to "ask". After a reply the session only asks, and the next message goes out at this
// call. With no step asked for, or after a result, it gives no action, so a late call cannot send
// anything.
Input proceed() { return [] (UpdateSession& s) { return s.proceed(); }; }
// Ends a running update with a cancelled result that still carries its packet index and retries.
// With none running it gives "stop" alone and leaves an earlier result in place.
Input cancel() { return [] (UpdateSession& s) { return s.cancel(); }; }
// Ends an update as device-gone in any phase from the handshake on, also while a step waits.
// Before the first scan has found the ports, or after a result, it gives no action.
Input left() { return [] (UpdateSession& s) { return s.deviceLeft(); }; }

const char* outcomeWord (UpdateOutcome outcome)
{
    // Has no default branch, so a compiler that checks enum switches can point out a new outcome.
    // The "?" is left for a value outside the enum.
    switch (outcome)
    {
        case UpdateOutcome::success:        return "success";
        case UpdateOutcome::error:          return "error";
        case UpdateOutcome::timeout:        return "timeout";
        case UpdateOutcome::deviceNotFound: return "not-found";
    }
    return "?";
}

/** Actions as words: "arm5000 hs", "ask", "progress1/3 ask", "stop result:error/data/refused/p1/r0". */
std::string words (const SessionActions& actions)
{
    std::ostringstream out;

    for (const auto& a : actions)
    {
        // Writes the space only between words, so that an empty list of actions becomes "", which
        // the table uses for "nothing happens".
        if (out.tellp() > 0)
            out << ' ';

        switch (a.type)
        {
            case SessionAction::Type::send:
                switch (a.message)
                {
                    case SessionAction::Message::handshake: out << "hs"; break;
                    case SessionAction::Message::start:     out << "start"; break;
                    // Shows the packet's index, so a resend is visible as the same word twice:
                    // "d0", then "d0" again after a refusal.
                    case SessionAction::Message::data:      out << 'd' << a.packetIndex; break;
                    case SessionAction::Message::end:       out << "end"; break;
                    // A word no row expects, so a send action without a message fails its step
                    // instead of passing unseen.
                    case SessionAction::Message::none:      out << "send?"; break;
                }
                break;
            case SessionAction::Type::armTimer:     out << "arm" << a.milliseconds; break;
            case SessionAction::Type::stopTimer:    out << "stop"; break;
            case SessionAction::Type::rescanPorts:  out << "rescan"; break;
            case SessionAction::Type::askToProceed: out << "ask"; break;
            case SessionAction::Type::progress:     out << "progress" << a.done << '/' << a.total; break;
            case SessionAction::Type::result:
                // Reads as outcome/phase/cause, then the packet index and the retries.
                // "error/data/refused/p1/r0" would be packet 1, the second one, with no retry
                // made.
                out << "result:" << outcomeWord (a.result.outcome) << '/' << phaseName (a.result.phase) << '/'
                    << causeName (a.result.cause) << "/p" << a.result.packetIndex << "/r" << a.result.retries;
                break;
        }
    }

    return out.str();
}

// The input is a function still to be called, so a table can be built before any session exists.
// The expected actions are compared as one string, which makes their order count too.
struct Step
{
    Input input;
    std::string actions;
};

struct Case
{
    const char* name;
    std::vector<Step> steps;
};

// 20 payload bytes in packets of 8: three packets.
const std::vector<Step> toFirstPacket {
    { start (20),          "stop rescan" },
    { scanned (true, true), "arm5000 hs" },
    { handshakeReply (8),  "arm5000 ask" },
    { proceed(),           "start" },
    { ack(),               "arm5000 ask" },
    { proceed(),           "d0" },
};

std::vector<Step> from (const std::vector<Step>& prefix, std::vector<Step> rest)
{
    // Copies the prefix, so toFirstPacket stays as it is for the other cases that start from it.
    auto steps = prefix;
    steps.insert (steps.end(), rest.begin(), rest.end());
    return steps;
}

// The last packet acknowledged: the end message is asked for.
const std::vector<Step> toLastPacket = from (toFirstPacket, {
    { ack(), "arm5000 progress1/3 ask" }, { proceed(), "d1" },
    { ack(), "arm5000 progress2/3 ask" }, { proceed(), "d2" },
    { ack(), "arm5000 progress3/3 ask" } });

// For two updates through one session: middle is the rest of the first, and rest holds the second
// from its own start.
std::vector<Step> from (const std::vector<Step>& prefix, const std::vector<Step>& middle, std::vector<Step> rest)
{
    return from (from (prefix, middle), std::move (rest));
}

const Case cases[] {
    { "a whole update", from (toFirstPacket, {
        { ack(), "arm5000 progress1/3 ask" }, { proceed(), "d1" },
        { ack(), "arm5000 progress2/3 ask" }, { proceed(), "d2" },
        { ack(), "arm5000 progress3/3 ask" }, { proceed(), "end" },
        { ack(), "arm5000 stop result:success/end/none/p3/r0" },
        { ack(), "arm5000" }, { timer(), "" } }) },
    { "an empty payload goes from start straight to end", {
        { start (0), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { handshakeReply (8), "arm5000 ask" },
        { proceed(), "start" }, { ack(), "arm5000 ask" }, { proceed(), "end" },
        { ack(), "arm5000 stop result:success/end/none/p0/r0" } } },
    { "no ports: device not found, nothing sent", {
        { start (20), "stop rescan" }, { scanned (true, false), "stop result:not-found/before-start/not-found/p0/r0" } } },
    { "payload over the ceiling is refused before anything", {
        { startWith ([] (StartRequest& r) { r.payload = {}; r.announcedLength = 256u * 1024u * 1024u + 1; r.payloadRead = false; }),
          "stop stop result:error/before-start/payload-over-ceiling/p0/r0" } } },
    { "a payload that no longer matches its checksum", {
        { startWith ([] (StartRequest& r) { auto changed = payloadOf (20); changed[3] ^= 1; r.payload = changed; }), "stop stop result:error/before-start/image-changed/p0/r0" } } },
    { "a payload shorter than announced", {
        { startWith ([] (StartRequest& r) { r.announcedLength = 21; }), "stop stop result:error/before-start/image-changed/p0/r0" } } },
    { "an unread payload", {
        { startWith ([] (StartRequest& r) { r.payloadRead = false; }), "stop stop result:error/before-start/image-changed/p0/r0" } } },
    { "silent handshake: three rescans and requests, then an error", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" },
        { timer(), "rescan" }, { scanned (true, true), "hs" },
        { timer(), "rescan" }, { scanned (true, true), "hs" },
        { timer(), "rescan" }, { scanned (true, true), "hs" },
        { timer(), "stop result:error/handshake/silent/p0/r3" } } },
    { "the handshake accepts its fourth reply", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" },
        { timer(), "rescan" }, { scanned (true, true), "hs" }, { timer(), "rescan" }, { scanned (true, true), "hs" },
        { timer(), "rescan" }, { scanned (true, true), "hs" }, { handshakeReply (8), "arm5000 ask" } } },
    { "a scan nobody asked for counts no retry", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { scanned (true, true), "" },
        { timer(), "rescan" }, { scanned (true, true), "hs" }, { scanned (true, true), "" },
        { handshakeReply (8), "arm5000 ask" }, { proceed(), "start" }, { nak(), "arm5000 stop result:error/start/refused/p0/r0" } } },
    { "a reply accepted while the ports are rescanned: no second request", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { timer(), "rescan" },
        { handshakeReply (8), "arm5000 ask" }, { scanned (true, true), "" }, { proceed(), "start" } } },
    { "a reply accepted while the rescan loses the output: an error at the step", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { timer(), "rescan" },
        { handshakeReply (8), "arm5000 ask" }, { scanned (false, true), "" },
        { proceed(), "stop result:error/handshake/device-gone/p0/r0" } } },
    { "output lost on a rescan: no request, an error at the next step", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" },
        { timer(), "rescan" }, { scanned (false, true), "" }, { handshakeReply (8), "arm5000 ask" },
        { proceed(), "stop result:error/handshake/device-gone/p0/r1" } } },
    { "handshake refused", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" },
        { nak(), "arm5000 stop result:error/handshake/unexpected-reply/p0/r0" } } },
    { "handshake reply cut short", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" },
        { message ({ 0xf0, 0x7e, 0x48, 0x01, 0x41, 0xf7 }), "arm5000 stop result:error/handshake/malformed-reply/p0/r0" } } },
    { "packet size 0", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" },
        { handshakeReply (0), "arm5000 stop result:error/handshake/malformed-reply/p0/r0" } } },
    { "more packets than a start message counts", {
        { start (65536), "stop rescan" }, { scanned (true, true), "arm5000 hs" },
        { handshakeReply (1), "arm5000 stop result:error/handshake/too-many-packets/p0/r0" } } },
    { "a second handshake reply before the start goes out", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { handshakeReply (8), "arm5000 ask" },
        { handshakeReply (8), "arm5000 stop result:error/handshake/unexpected-reply/p0/r0" }, { proceed(), "" } } },
    { "start refused", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { handshakeReply (8), "arm5000 ask" },
        { proceed(), "start" }, { nak(), "arm5000 stop result:error/start/refused/p0/r0" } } },
    { "silent start: a time-out", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { handshakeReply (8), "arm5000 ask" },
        { proceed(), "start" }, { timer(), "stop result:timeout/start/silent/p0/r0" } } },
    { "a refused packet is sent again", from (toFirstPacket, {
        { nak(), "arm5000 ask" }, { proceed(), "d0" }, { ack(), "arm5000 progress1/3 ask" }, { proceed(), "d1" } }) },
    { "a silent packet is sent again after the time-out", from (toFirstPacket, {
        { timer(), "ask" }, { proceed(), "d0" }, { ack(), "arm5000 progress1/3 ask" } }) },
    { "after three resends even an acknowledgement ends the update", from (toFirstPacket, {
        { nak(), "arm5000 ask" }, { proceed(), "d0" }, { nak(), "arm5000 ask" }, { proceed(), "d0" },
        { nak(), "arm5000 ask" }, { proceed(), "d0" },
        { ack(), "arm5000 stop result:error/data/retries-exhausted/p0/r3" } }) },
    { "three silent resends, then the time-out is an error", from (toFirstPacket, {
        { timer(), "ask" }, { proceed(), "d0" }, { timer(), "ask" }, { proceed(), "d0" }, { timer(), "ask" }, { proceed(), "d0" },
        { timer(), "stop result:error/data/silent/p0/r3" } }) },
    { "a reply while the next packet waits for its step", from (toFirstPacket, {
        { ack(), "arm5000 progress1/3 ask" }, { ack(), "arm5000 stop result:error/data/unexpected-reply/p1/r0" } }) },
    { "a time-out while a step is asked for does nothing", from (toFirstPacket, {
        { ack(), "arm5000 progress1/3 ask" }, { timer(), "" }, { proceed(), "d1" } }) },
    { "end refused", {
        { start (0), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { handshakeReply (8), "arm5000 ask" },
        { proceed(), "start" }, { ack(), "arm5000 ask" }, { proceed(), "end" },
        { nak(), "arm5000 stop result:error/end/refused/p0/r0" } } },
    { "silent end: a time-out", {
        { start (0), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { handshakeReply (8), "arm5000 ask" },
        { proceed(), "start" }, { ack(), "arm5000 ask" }, { proceed(), "end" }, { timer(), "stop result:timeout/end/silent/p0/r0" } } },
    { "messages of others and of nobody are ignored", from (toFirstPacket, {
        { message ({ 0x90, 0x40, 0x7f }), "" },
        { message ({ 0xf0, 0x7e, 0x49, 0x03, 0x7f, 0xf7 }), "" },
        { message ({ 0xf0, 0x7e, 0xf7 }), "" },
        { message ({}), "" },
        { ack(), "arm5000 progress1/3 ask" } }) },
    { "cancel mid-transfer: a cancelled result, then silence", from (toFirstPacket, {
        { cancel(), "stop result:error/data/cancelled/p0/r0" }, { ack(), "arm5000" }, { timer(), "" }, { proceed(), "" }, { cancel(), "stop" } }) },
    { "a late step after a result sends nothing", from (toFirstPacket, {
        { ack(), "arm5000 progress1/3 ask" }, { cancel(), "stop result:error/data/cancelled/p1/r0" }, { proceed(), "" } }) },
    { "cancel forgets the last update's packet retries", from (toFirstPacket, {
        { nak(), "arm5000 ask" }, { proceed(), "d0" }, { nak(), "arm5000 ask" }, { proceed(), "d0" },
        { nak(), "arm5000 ask" }, { proceed(), "d0" }, { cancel(), "stop result:error/data/cancelled/p0/r3" } },
        from (toFirstPacket, { { nak(), "arm5000 ask" }, { proceed(), "d0" }, { timer(), "ask" } })) },
    { "cancel forgets the last update's handshake retries", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" },
        { timer(), "rescan" }, { scanned (true, true), "hs" }, { timer(), "rescan" }, { scanned (true, true), "hs" },
        { timer(), "rescan" }, { scanned (true, true), "hs" }, { cancel(), "stop result:error/handshake/cancelled/p0/r3" },
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" },
        { timer(), "rescan" }, { scanned (true, true), "hs" }, { cancel(), "stop result:error/handshake/cancelled/p0/r1" } } },
    // A device that leaves right after its last reply (one that restarts to run what it
    // was sent): the reply decides, whether it comes just before the news that the port
    // left or just after it.
    { "the end acknowledged, then the device leaves: success", from (toLastPacket, {
        { proceed(), "end" }, { ack(), "arm5000 stop result:success/end/none/p3/r0" }, { left(), "" }, { timer(), "" } }) },
    { "the device leaves, then its acknowledgement of the end arrives: success", from (toLastPacket, {
        { proceed(), "end" }, { left(), "arm500" }, { ack(), "arm5000 stop result:success/end/none/p3/r0" }, { timer(), "" } }) },
    { "the device leaves, then refuses the end: refused", from (toLastPacket, {
        { proceed(), "end" }, { left(), "arm500" }, { nak(), "arm5000 stop result:error/end/refused/p3/r0" } }) },
    { "a packet acknowledged, then the device leaves: gone at the next packet", from (toFirstPacket, {
        { ack(), "arm5000 progress1/3 ask" }, { left(), "stop result:error/data/device-gone/p1/r0" }, { proceed(), "" } }) },
    { "the device leaves, then a packet's acknowledgement arrives: gone at the next packet", from (toFirstPacket, {
        { left(), "arm500" }, { ack(), "arm5000 progress1/3 ask" }, { proceed(), "stop result:error/data/device-gone/p1/r0" },
        { timer(), "" } }) },
    { "the handshake answered, then the device leaves: gone before the start", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { handshakeReply (8), "arm5000 ask" },
        { left(), "stop result:error/handshake/device-gone/p0/r0" }, { proceed(), "" } } },
    { "the device leaves, then its handshake reply arrives: gone before the start", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { left(), "arm500" },
        { handshakeReply (8), "arm5000 ask" }, { proceed(), "stop result:error/handshake/device-gone/p0/r0" } } },

    // A device that leaves with no reply after it: gone once the last reply has had its time.
    { "the device leaves during a handshake retry", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { timer(), "rescan" }, { scanned (true, true), "hs" },
        { left(), "arm500" }, { left(), "" }, { timer(), "stop result:error/handshake/device-gone/p0/r1" },
        { handshakeReply (8), "arm5000" }, { proceed(), "" } } },
    { "the device leaves while a handshake retry's rescan is out: nothing more is sent", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { timer(), "rescan" },
        { left(), "arm500" }, { scanned (true, true), "" }, { timer(), "stop result:error/handshake/device-gone/p0/r0" } } },
    { "the device leaves after the start message", {
        { start (20), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { handshakeReply (8), "arm5000 ask" },
        { proceed(), "start" }, { left(), "arm500" }, { timer(), "stop result:error/start/device-gone/p0/r0" }, { timer(), "" } } },
    { "the device leaves during the data, a resend under way", from (toFirstPacket, {
        { ack(), "arm5000 progress1/3 ask" }, { proceed(), "d1" }, { nak(), "arm5000 ask" }, { proceed(), "d1" },
        { left(), "arm500" }, { timer(), "stop result:error/data/device-gone/p1/r1" }, { ack(), "arm5000" }, { proceed(), "" } }) },
    { "the device leaves after the end message", {
        { start (0), "stop rescan" }, { scanned (true, true), "arm5000 hs" }, { handshakeReply (8), "arm5000 ask" },
        { proceed(), "start" }, { ack(), "arm5000 ask" }, { proceed(), "end" },
        { left(), "arm500" }, { timer(), "stop result:error/end/device-gone/p0/r0" }, { ack(), "arm5000" } } },
    { "a new update after a device left waits for no reply of the old one", from (toFirstPacket, {
        { left(), "arm500" }, { cancel(), "stop result:error/data/cancelled/p0/r0" } }, from (toFirstPacket, {
        { ack(), "arm5000 progress1/3 ask" }, { proceed(), "d1" }, { left(), "arm500" } })) },
    { "a device leaving with no update under way changes nothing", {
        { left(), "" }, { start (20), "stop rescan" }, { left(), "" }, { scanned (true, true), "arm5000 hs" },
        { cancel(), "stop result:error/handshake/cancelled/p0/r0" }, { left(), "" } } },
    { "device messages before the ports are scanned are ignored", {
        { start (20), "stop rescan" }, { ack(), "arm5000" }, { timer(), "" }, { proceed(), "" } } },
};

// GoogleTest finds this by argument-dependent lookup, so it has to share Case's namespace. Without
// it a failing parameter would be printed as raw bytes.
void PrintTo (const Case& c, std::ostream* out) { *out << c.name; }

// Adds nothing to the fixture; the type ties Case to TEST_P, and each row becomes a test of its
// own that can be run alone.
class UpdateSessionTable : public ::testing::TestWithParam<Case> {};

TEST_P (UpdateSessionTable, GivesTheActionsOfEachStep)
{
    // One session lives through all steps of a case, as each step builds on the state the last one
    // left. The next case starts with a new one.
    UpdateSession session;
    int number = 0;

    for (const auto& step : GetParam().steps)
        EXPECT_EQ (words (step.input (session)), step.actions) << "step " << ++number;
}

// GoogleTest takes only letters, digits and underscores in a parameter's name and wants each name
// once. Two cases whose names differ in punctuation alone would therefore collide.
INSTANTIATE_TEST_SUITE_P (Cases, UpdateSessionTable, ::testing::ValuesIn (cases),
                          [] (const auto& info)
                          {
                              std::string name;
                              // Turns "packet size 0" into "packet_size_0". The cast is needed
                              // because isalnum is undefined for a negative char.
                              for (const char* c = info.param.name; *c != 0; ++c)
                                  name += std::isalnum ((unsigned char) *c) ? *c : '_';
                              return name;
                          });

} // namespace

// Follows one session through a result, a cancel, a refused start and an accepted one, to show
// which values each of them clears. The later checks rest on the earlier calls, so their order
// matters.
TEST (UpdateSession, WhatItKnowsStaysReadableUntilTheNextStartOrCancel)
{
    UpdateSession session;
    // Runs the shared opening for its effect alone. It ends with packet 0 sent and not yet
    // answered.
    for (const auto& step : toFirstPacket)
        step.input (session);
    // The refusal counts as one retry of packet 0, hence dataRetries() is 1 below, and leaves the
    // session asking for a step. The update goes on, so there is no result yet.
    nak() (session);

    EXPECT_EQ (session.packetSize(), 8);
    // 20 bytes in packets of 8 make 8 + 8 + 4, so three packets.
    EXPECT_EQ (session.packetCount(), 3u);
    EXPECT_EQ (session.payloadLength(), 20u);
    EXPECT_EQ (session.reportedDeviceName(), "TestDev");
    EXPECT_EQ (session.dataRetries(), 1);
    EXPECT_FALSE (session.lastResult().has_value());

    // A result from a reply, then the owner's cancel: the result stays, the counters go.
    proceed() (session);
    // Accepts the resent packet 0, so the index moves to 1, and the session asks for the next
    // step.
    message (ackBytes()) (session);
    message (ackBytes()) (session); // unexpected: no step taken yet
    // The update has already ended, so this must not replace unexpectedReply with a cancelled
    // result.
    cancel() (session);
    // Stops here if the result is gone, since the next lines read through the optional.
    ASSERT_TRUE (session.lastResult().has_value());
    EXPECT_EQ (session.lastResult()->cause, UpdateCause::unexpectedReply);
    // The result keeps its own index. The session's counter, checked next, is back at 0 after the
    // cancel.
    EXPECT_EQ (session.lastResult()->packetIndex, 1u);
    EXPECT_EQ (session.packetIndex(), 0);
    EXPECT_EQ (session.reportedDeviceName(), "");
    // These names come from the start request's text with the suffix added, not from the
    // handshake, so the cancel clears the reported name and leaves them.
    EXPECT_EQ (session.deviceNames(), (std::vector<std::string> { "TestDev MIDI" }));

    // A refused start forgets the last result but not the names the ports were found by.
    startWith ([] (StartRequest& r) { r.deviceNameText = "A;B"; r.payloadRead = false; }) (session);
    // This result belongs to the refused start and takes the place of unexpectedReply.
    EXPECT_EQ (session.lastResult()->cause, UpdateCause::imageChanged);
    // "A;B" is not taken over, because the request was turned down before its names were used.
    EXPECT_EQ (session.deviceNames(), (std::vector<std::string> { "TestDev MIDI" }));
    // An accepted start clears the old result at once, before any scan or reply, and splits its
    // own text into the new port names.
    start (4, "A;B") (session);
    EXPECT_FALSE (session.lastResult().has_value());
    EXPECT_EQ (session.deviceNames(), (std::vector<std::string> { "A MIDI", "B MIDI" }));
}
