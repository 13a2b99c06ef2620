// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiByteParser.h"

// Assembles single bytes into whole MIDI messages and hands each one to the callback from inside
// feed(). The first byte in pending is a status byte, and it sets the length at which a message
// other than SysEx is complete. A half-built message and the running status carry over between
// calls until reset() drops them.
MidiByteParser::MidiByteParser (std::function<void (const Message&)> onMessage) : deliver (std::move (onMessage)) {}

int MidiByteParser::lengthOf (std::uint8_t status)
{
    switch (status & 0xf0)
    {
        case 0xc0: case 0xd0: return 2;
        case 0xf0:
            switch (status)
            {
                case 0xf1: case 0xf3: return 2;
                case 0xf2: return 3;
                default: return 1;
            }
        default: return 3;
    }
}

void MidiByteParser::reset()
{
    pending.clear();
    inSysEx = false;
    runningStatus = 0;
}

void MidiByteParser::feed (std::uint8_t byte)
{
    if (byte >= 0xf8)
    {
        // Leaves pending alone, so a clock byte between two data bytes of a note does not disturb
        // the note.
        deliver ({ byte });
        return;
    }

    if (byte == 0xf0)
    {
        pending.assign (1, byte);
        inSysEx = true;
        runningStatus = 0;
        return;
    }

    if (inSysEx)
    {
        if (byte < 0x80 || byte == 0xf7)
        {
            pending.push_back (byte);
            if (byte == 0xf7)
            {
                inSysEx = false;
                deliver (pending);
                pending.clear();
            }
            return;
        }

        inSysEx = false; // cut off by another status byte: lost
        pending.clear();
    }

    if (byte >= 0x80)
    {
        pending.assign (1, byte);
        runningStatus = byte < 0xf0 ? byte : 0;
    }
    else if (pending.empty())
    {
        if (runningStatus == 0)
            return; // a stray data byte
        // After 90 3C 40, a lone 3E starts a new message as 90 3E, which then waits for its third
        // byte.
        pending.assign (1, runningStatus);
        pending.push_back (byte);
    }
    else
        pending.push_back (byte);

    if ((int) pending.size() == lengthOf (pending[0]))
    {
        deliver (pending);
        pending.clear();
    }
}
