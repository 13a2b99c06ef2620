// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

/** One direction of a MIDI cable, in time: bytes wait in a buffer, leave it in
    transmission slots at the link's rate, and arrive after the link's latency.
    DIN MIDI sends one byte every 320 us (3125 bytes/s); USB full speed carries
    48 MIDI bytes (sixteen 4-byte USB-MIDI packets, one 64-byte packet) in each
    1 ms frame. Realtime bytes go out in the next slot, ahead of waiting bytes, as
    a device sends them between the bytes of a message. Times in seconds. */
class MidiLink
{
public:
    enum class Kind { din, usb, instant };

    struct Arrival
    {
        double time;
        std::uint8_t byte;
    };

    explicit MidiLink (Kind kind = Kind::instant, double latencySeconds = 0.0);

    /** Bytes waiting to be sent (realtime bytes not counted). */
    size_t waiting() const noexcept { return buffer.size(); }

    void send (std::uint8_t byte, double now);
    void sendRealtime (std::uint8_t byte, double now);

    /** The bytes that have arrived by now, in order. */
    std::vector<std::uint8_t> takeArrived (double now);

    /** When the next byte arrives; a negative value when none is on its way. */
    double nextArrival() const;

    void clear();

    static Kind kindFromName (const char* name);

private:
    void startIfIdle (double now);
    void transmit (double upTo);

    double slotSeconds;
    size_t bytesPerSlot;
    double latency;
    std::deque<std::uint8_t> buffer, realtime;
    double nextSlot = 0.0;     // when the next transmission slot ends
    std::deque<Arrival> inFlight; // sent, not yet arrived
};
