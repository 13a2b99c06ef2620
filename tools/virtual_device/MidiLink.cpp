// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiLink.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Models the line as queues that move only when a caller passes in the time. Sent bytes wait in
// buffer or realtime, transmit() stamps them with an arrival time and moves them to inFlight, and
// takeArrived() hands out those that are due. Times passed in must not run backwards, as inFlight
// is read from the front only.
MidiLink::MidiLink (Kind kind, double latencySeconds)
    : slotSeconds (kind == Kind::din ? 1.0 / 3125.0 : kind == Kind::usb ? 0.001 : 0.0),
      bytesPerSlot (kind == Kind::din ? 1 : kind == Kind::usb ? 48 : SIZE_MAX),
      latency (latencySeconds)
{
}

MidiLink::Kind MidiLink::kindFromName (const char* name)
{
    if (std::strcmp (name, "din") == 0) return Kind::din;
    if (std::strcmp (name, "usb") == 0) return Kind::usb;
    return Kind::instant; // "none"
}

void MidiLink::startIfIdle (double now)
{
    if (! buffer.empty() || ! realtime.empty())
        return;

    // For usb, a byte sent at 0.0042 s gets the slot ending at 0.005 s. A nextSlot still ahead is
    // kept, so a quick second byte cannot beat the link's rate.
    if (slotSeconds <= 0.0)
        nextSlot = now;
    else if (nextSlot < now)
        nextSlot = slotSeconds >= 0.001 ? (std::floor (now / slotSeconds) + 1.0) * slotSeconds // the next frame
                                        : now + slotSeconds;
}

void MidiLink::send (std::uint8_t byte, double now)
{
    // Settles the slots already past first, or the new byte could leave in one that ended before
    // it was sent.
    transmit (now);
    startIfIdle (now);
    buffer.push_back (byte);
    transmit (now);
}

void MidiLink::sendRealtime (std::uint8_t byte, double now)
{
    transmit (now);
    startIfIdle (now);
    realtime.push_back (byte);
    transmit (now);
}

void MidiLink::transmit (double upTo)
{
    while ((! buffer.empty() || ! realtime.empty()) && nextSlot <= upTo)
    {
        for (size_t n = 0; n < bytesPerSlot && (! buffer.empty() || ! realtime.empty()); ++n)
        {
            auto& from = realtime.empty() ? buffer : realtime;
            inFlight.push_back ({ nextSlot + latency, from.front() });
            from.pop_front();
        }

        // The pass above has emptied both queues, as an instant link has no limit per slot.
        if (slotSeconds <= 0.0)
            break;

        nextSlot += slotSeconds;
    }
}

std::vector<std::uint8_t> MidiLink::takeArrived (double now)
{
    transmit (now);
    std::vector<std::uint8_t> arrived;

    while (! inFlight.empty() && inFlight.front().time <= now)
    {
        arrived.push_back (inFlight.front().byte);
        inFlight.pop_front();
    }

    return arrived;
}

double MidiLink::nextArrival() const
{
    if (! inFlight.empty())
        return inFlight.front().time;
    if (! buffer.empty() || ! realtime.empty())
        return nextSlot + latency;
    return -1.0;
}

void MidiLink::clear()
{
    buffer.clear();
    realtime.clear();
    inFlight.clear();
}
