// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

/** How a long SysEx message reaches a hardware MIDI port intact. The kernel's MIDI
    bridge takes each event whole into the device's 4,096-byte output buffer, or
    refuses it ("MIDI output buffer overrun") and the device never sees the end of
    the message. A message longer than the buffer is written in pieces instead, each
    piece no sooner than the buffer has room for it if the cable drains it at the
    slowest MIDI rate (DIN, 3,125 bytes/s); over faster links that only costs time.
    For a USB device the kernel's own count of the buffer's room decides instead
    (roomInStatus): each piece goes as soon as it fits, at whatever speed the
    device takes it. */
struct SysExPacing
{
    static constexpr size_t bridgeBuffer = 4096;
    static constexpr double slowestBytesPerSecond = 3125.0;
    static constexpr size_t pieceSize = 256;
    /** Left free in the buffer while pieces are paced: the cable may start draining a
        little late (the device's own scheduling), and a margin costs only 0.33 s once. */
    static constexpr size_t reserve = 1024;

    struct Piece
    {
        size_t offset, size;
        double notBeforeSeconds; // after the first piece was written
    };

    /** One piece (the whole message, at once) when it fits the buffer. */
    static std::vector<Piece> plan (size_t messageSize);

    /** The room in output substream `output`'s buffer, from a card's MIDI status as the
        kernel shows it (/proc/asound/cardN/midiD: "Output N", then "Avail : BYTES"
        while the substream is open); nothing when it is not there. */
    static std::optional<size_t> roomInStatus (const std::string& status, int output);
};
