// SPDX-License-Identifier: GPL-3.0-or-later
// A device's SysEx joined back from the pieces an input port hands over.
#include "ports/SysExAssembler.h"

#include <gtest/gtest.h>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// One run of the assembler: pieces are the buffers in arrival order, cut without regard to where
// messages begin or end. An empty expected list means that no message was completed.
struct Case
{
    const char* what;
    std::vector<Bytes> pieces;
    std::vector<Bytes> expected; // every message completed, in order
};

// Feeds all pieces to a single assembler, since an unfinished message has to survive from one add
// to the next. Each add may return no message, one or several.
std::vector<Bytes> assemble (const std::vector<Bytes>& pieces)
{
    SysExAssembler assembler;
    std::vector<Bytes> whole;

    for (const auto& piece : pieces)
        for (auto& message : assembler.add (piece.data(), piece.size()))
            whole.push_back (std::move (message));

    return whole;
}

// The filler 0x21 is below 0x80, so it cannot be taken for a status byte. The size must be at
// least 2, or F7 would overwrite F0.
Bytes longMessage (size_t size)
{
    Bytes bytes (size, 0x21);
    bytes.front() = 0xf0;
    bytes.back() = 0xf7;
    return bytes;
}
} // namespace

TEST (SysExAssembler, JoinsPiecesIntoWholeMessages)
{
    // 600 bytes split into 256, 256 and 88, so only the last piece holds the F7.
    const auto reply = longMessage (600);
    const Bytes first (reply.begin(), reply.begin() + 256), second (reply.begin() + 256, reply.begin() + 512),
                last (reply.begin() + 512, reply.end());

    const Case cases[] {
        { "one piece", { { 0xf0, 0x7e, 0x48, 0x02, 0xf7 } }, { { 0xf0, 0x7e, 0x48, 0x02, 0xf7 } } },
        { "256-byte pieces of a 600-byte reply", { first, second, last }, { reply } },
        { "a piece of one byte each", { { 0xf0 }, { 0x01 }, { 0xf7 } }, { { 0xf0, 0x01, 0xf7 } } },
        { "two messages in one buffer", { { 0xf0, 0x01, 0xf7, 0xf0, 0x02, 0xf7 } }, { { 0xf0, 0x01, 0xf7 }, { 0xf0, 0x02, 0xf7 } } },
        { "an unfinished message is dropped by the next F0", { { 0xf0, 0x01, 0x02 }, { 0xf0, 0x03, 0xf7 } }, { { 0xf0, 0x03, 0xf7 } } },
        { "bytes before any F0 are no message", { { 0x01, 0x02, 0xf7 }, { 0xf0, 0x04, 0xf7 } }, { { 0xf0, 0x04, 0xf7 } } },
        { "an end with no start is no message", { { 0xf7 } }, {} },
        { "no end yet: nothing", { { 0xf0, 0x01, 0x02 } }, {} },
        { "empty pieces change nothing", { {}, { 0xf0, 0x05 }, {}, { 0xf7 } }, { { 0xf0, 0x05, 0xf7 } } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (assemble (c.pieces), c.expected) << c.what;
}

TEST (SysExAssembler, AResetForgetsAnUnfinishedMessage)
{
    SysExAssembler assembler;
    const Bytes start { 0xf0, 0x01, 0x02 }, rest { 0x03, 0xf7 }, next { 0xf0, 0x06, 0xf7 };

    // Leaves a message open. Without the reset, the next piece would complete it as F0 01 02 03
    // F7.
    EXPECT_TRUE (assembler.add (start.data(), start.size()).empty());
    assembler.reset();
    EXPECT_TRUE (assembler.add (rest.data(), rest.size()).empty()); // its end alone is no message
    EXPECT_EQ (assembler.add (next.data(), next.size()), std::vector<Bytes> { next });
}
