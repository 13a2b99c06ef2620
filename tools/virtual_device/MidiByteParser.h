// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

/** Turns the bytes a device's MIDI input receives back into whole messages:
    SysEx from F0 to F7 (a status byte other than a realtime one ends an
    unfinished SysEx, which is dropped), channel and common messages by their
    length, with running status, and realtime bytes as messages of their own,
    wherever they fall. */
class MidiByteParser
{
public:
    using Message = std::vector<std::uint8_t>;

    explicit MidiByteParser (std::function<void (const Message&)> onMessage);

    void feed (std::uint8_t byte);
    void reset();

private:
    static int lengthOf (std::uint8_t status);

    std::function<void (const Message&)> deliver;
    Message pending;
    bool inSysEx = false;
    std::uint8_t runningStatus = 0;
};
