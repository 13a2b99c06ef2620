// SPDX-License-Identifier: GPL-3.0-or-later
// The update session alone, with no framework and no threads: arbitrary starts, device
// messages, time-outs, owner steps, port scans and cancels, in any order. A small device
// model in the same loop answers the last message sent when the input says so.
//
// Invariants: no crash or sanitizer report; every message sent is one whole SysEx message
// of 7-bit data; nothing is sent, asked for or reported after a result until the next
// start; each start gets exactly one result (a cancel at the end included); progress
// never passes the packet count; success only with the whole payload at the device byte
// for byte, unless the input forged an acknowledgement (the replies carry no sequence
// number, so a forged one cannot be told from the device's own).
//
// Input layout (missing bytes read as 0):
//   0 payload length (% 97)   1 packet size the device reports (% 17)
//   2 start flags: bit 0 payload not read, bit 1 checksum off, bits 2/3 output/input missing
//   then steps, an opcode byte (% 8) and its arguments; see the switch below.
#include "core/Checksum.h"
#include "core/UpdateSession.h"
#include "core/WireFormat.h"

#include <cstring>

namespace
{
void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

struct InputReader
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool atEnd() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
};

/** Answers as a device would, from the last message it was sent. */
struct DeviceModel
{
    std::uint16_t packetSize = 0;
    Bytes lastReceived;
    Bytes payload;

    void receive (const Bytes& message)
    {
        lastReceived = message;
        const sysex::Message m { message.data(), message.size() };
        const auto* d = m.data();

        if (m.dataSize() >= 3 && d[2] == wire::opStart && m.dataSize() >= 11)
        {
            std::uint32_t length = 0;
            for (int i = 0; i < 4; ++i)
                length |= (std::uint32_t) ((d[3 + 2 * i] << 4) | d[4 + 2 * i]) << (8 * i);
            payload.assign (length, 0);
        }
        else if (m.dataSize() >= 4 && d[2] == wire::opData && packetSize > 0)
        {
            // The index byte wraps at 128; the model counts packets as they come in order.
            const auto index = (std::size_t) packetsSeen (d[3]);
            for (std::size_t i = 0; i < packetSize && 5 + 2 * i < m.dataSize(); ++i)
            {
                const auto position = index * packetSize + i;
                if (position < payload.size())
                    payload[position] = (std::uint8_t) ((d[4 + 2 * i] << 4) | d[5 + 2 * i]);
            }
        }
    }

    std::size_t packetsSeen (std::uint8_t indexByte)
    {
        // The same index again is a resend; the next one moves on.
        if (haveIndex && indexByte == lastIndexByte)
            return lastIndex;
        lastIndex = haveIndex ? lastIndex + 1 : 0;
        lastIndexByte = indexByte;
        haveIndex = true;
        return lastIndex;
    }

    Bytes answer() const
    {
        const sysex::Message m { lastReceived.data(), lastReceived.size() };

        if (m.dataSize() >= 3 && m.data()[2] == wire::opHandshake)
        {
            Bytes reply { wire::sysexStart, wire::universalNonRealTime, wire::deviceId, wire::opHandshake };
            reply.resize (wire::replyPacketSizeOffset + 1, 0);
            reply.insert (reply.end(), { (std::uint8_t) ((packetSize >> 4) & 0x0f), (std::uint8_t) (packetSize & 0x0f),
                                         (std::uint8_t) (packetSize >> 12), (std::uint8_t) ((packetSize >> 8) & 0x0f),
                                         wire::sysexEnd });
            return reply;
        }

        return { wire::sysexStart, wire::universalNonRealTime, wire::deviceId, wire::opReply, wire::acknowledge, wire::sysexEnd };
    }

    bool haveIndex = false;
    std::uint8_t lastIndexByte = 0;
    std::size_t lastIndex = 0;
};

struct Run
{
    UpdateSession session;
    DeviceModel device;
    Bytes payload;
    int starts = 0, results = 0;
    bool ended = true;   // no update under way: nothing may be sent
    bool forged = false; // the input fed a reply the device did not send
    bool left = false;   // the device's port left during this update

    void apply (const SessionActions& actions)
    {
        for (const auto& action : actions)
        {
            switch (action.type)
            {
                case SessionAction::Type::send:
                    check (! ended);
                    check (! left); // a device gone is sent nothing more
                    check (action.bytes.size() >= 2 && action.bytes.front() == wire::sysexStart
                           && action.bytes.back() == wire::sysexEnd);
                    for (std::size_t i = 1; i + 1 < action.bytes.size(); ++i)
                        check (action.bytes[i] < 0x80);
                    device.receive (action.bytes);
                    break;

                case SessionAction::Type::askToProceed:
                case SessionAction::Type::rescanPorts:
                    check (! ended);
                    break;

                case SessionAction::Type::progress:
                    check (! ended);
                    check (action.done <= action.total && action.total == session.packetCount());
                    break;

                case SessionAction::Type::result:
                    check (! ended);
                    ended = true;
                    ++results;
                    check (results == starts);
                    if (action.result.outcome == UpdateOutcome::success && ! forged)
                        check (device.payload == payload);
                    break;

                case SessionAction::Type::armTimer:
                case SessionAction::Type::stopTimer:
                    break;
            }
        }
    }

    void start (std::uint8_t flags)
    {
        StartRequest request;
        request.deviceNameText = "Dev";
        request.payload = payload;
        request.announcedLength = (std::uint32_t) payload.size();
        request.expectedChecksum = (std::uint8_t) (addToChecksum (0, payload.data(), payload.size()) + ((flags & 2) ? 1 : 0));
        request.payloadRead = (flags & 1) == 0;
        device.lastReceived.clear();
        device.payload.clear();
        device.haveIndex = false;
        forged = false;

        // The last update's result, if it had none yet, is its cancel.
        apply (session.cancel());
        left = false;
        ended = false;
        ++starts;
        apply (session.start (std::move (request)));
        if (! ended)
            apply (session.portsScanned ((flags & 4) == 0, (flags & 8) == 0));
    }

    void feed (const Bytes& message)
    {
        const sysex::Message m { message.data(), message.size() };
        if (sysex::isAcknowledgement (m) || sysex::parseHandshakeReply (m))
            forged = true;
        apply (session.deviceMessage (message.data(), message.size()));
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    InputReader in { data, size };
    Run run;

    run.payload.resize (in.byte() % 97);
    for (std::size_t i = 0; i < run.payload.size(); ++i)
        run.payload[i] = (std::uint8_t) (i * 31 + 7);
    run.device.packetSize = (std::uint16_t) (in.byte() % 17);
    run.start (in.byte());

    for (int steps = 0; ! in.atEnd() && steps < 512; ++steps)
    {
        switch (in.byte() % 8)
        {
            case 0: { const auto reply = run.device.answer(); run.apply (run.session.deviceMessage (reply.data(), reply.size())); break; }
            case 1:
            {
                const Bytes refusal { wire::sysexStart, wire::universalNonRealTime, wire::deviceId, wire::opReply, 0x00, wire::sysexEnd };
                run.apply (run.session.deviceMessage (refusal.data(), refusal.size()));
                break;
            }
            case 2:
            {
                Bytes message (in.byte() % 32);
                for (auto& b : message)
                    b = in.byte();
                run.feed (message);
                break;
            }
            case 3: run.apply (run.session.timerExpired()); break;
            case 4: run.apply (run.session.proceed()); break;
            case 5: run.apply (run.session.cancel()); break;
            case 6:
            {
                // Bit 2: the device's ports left the system's list instead.
                const auto b = in.byte();
                if ((b & 4) != 0)
                {
                    run.left = run.left || (run.session.isUnderWay() && run.session.state() != stateFindingDevice);
                    run.apply (run.session.deviceLeft());
                }
                else
                {
                    run.apply (run.session.portsScanned ((b & 1) != 0, (b & 2) != 0));
                }
                break;
            }
            case 7: run.start (in.byte()); break;
        }
    }

    // Time runs on with the device silent: every update ends, within a bounded number of steps.
    for (int round = 0; round < 64 && run.session.isUnderWay(); ++round)
    {
        run.apply (run.session.timerExpired());
        run.apply (run.session.proceed());
        run.apply (run.session.portsScanned (true, true)); // answers a rescan; ignored where none was asked for
    }

    check (! run.session.isUnderWay());
    run.apply (run.session.cancel());
    check (run.results == run.starts);
    return 0;
}
