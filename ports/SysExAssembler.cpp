// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/SysExAssembler.h"

#include "core/WireFormat.h"

// Carries an unfinished message in pending between calls: F0 01, then 02 F7, returns nothing and
// then F0 01 02 F7.
std::vector<std::vector<std::uint8_t>> SysExAssembler::add (const std::uint8_t* bytes, size_t size)
{
    std::vector<std::vector<std::uint8_t>> whole;

    for (size_t i = 0; i < size; ++i)
    {
        const auto byte = bytes[i];

        if (byte == wire::sysexStart)
            pending.assign (1, byte);
        else if (! pending.empty())
            pending.push_back (byte);

        if (byte == wire::sysexEnd && ! pending.empty())
        {
            whole.push_back (std::move (pending));
            // A moved-from vector has unspecified contents, and only an empty one means outside a
            // message.
            pending.clear();
        }
    }

    return whole;
}
