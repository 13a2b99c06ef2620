// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** Joins a device's SysEx back into whole messages as an input port hands it over:
    in pieces (the kernel's bridge cuts a device's SysEx into 256-byte events; winmm
    fills buffers) whose first starts with F0 and whose last ends with F7. An F0
    starts a message afresh, dropping an unfinished one; bytes before any F0 are not
    a message. Realtime bytes come as messages of their own and never reach it. */
class SysExAssembler
{
public:
    /** Takes the next piece; the messages it completes, in order. */
    std::vector<std::vector<std::uint8_t>> add (const std::uint8_t* bytes, size_t size);

    /** Forgets an unfinished message (input lost or stopped). */
    void reset() { pending.clear(); }

private:
    std::vector<std::uint8_t> pending; // empty: not inside a message
};
