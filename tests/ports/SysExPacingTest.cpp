// SPDX-License-Identifier: GPL-3.0-or-later
// Long SysEx to a hardware port: the pieces, and when each may be written.
#include "ports/SysExPacing.h"

#include <gtest/gtest.h>

TEST (SysExPacing, AMessageThatFitsTheBufferGoesWholeAtOnce)
{
    for (size_t size : { (size_t) 1, (size_t) 520, SysExPacing::bridgeBuffer })
    {
        const auto pieces = SysExPacing::plan (size);
        ASSERT_EQ (pieces.size(), 1u) << size;
        EXPECT_EQ (pieces[0].offset, 0u);
        EXPECT_EQ (pieces[0].size, size);
        EXPECT_EQ (pieces[0].notBeforeSeconds, 0.0);
    }
}

TEST (SysExPacing, ALongerMessageNeverOverfillsTheBufferAtTheSlowestRate)
{
    // 2P + 8 bytes for P = 2045 (just too long), 4000 and the largest packet size.
    for (size_t size : { (size_t) 4098, (size_t) 8008, (size_t) 131078 })
    {
        const auto pieces = SysExPacing::plan (size);
        size_t covered = 0;
        double previous = 0.0;

        for (const auto& piece : pieces)
        {
            EXPECT_EQ (piece.offset, covered) << size;
            EXPECT_LE (piece.size, SysExPacing::pieceSize) << size;
            EXPECT_GE (piece.notBeforeSeconds, previous) << size;
            // What is in the buffer once this piece is written, if it drained at 3,125 B/s.
            const auto drained = piece.notBeforeSeconds * SysExPacing::slowestBytesPerSecond;
            EXPECT_LE ((double) (piece.offset + piece.size) - drained,
                       (double) (SysExPacing::bridgeBuffer - SysExPacing::reserve) + 1e-6) << size;
            covered += piece.size;
            previous = piece.notBeforeSeconds;
        }

        EXPECT_EQ (covered, size);
        // No slower than the cable itself: the last piece is due as soon as the buffer,
        // short of its reserve, has room for it.
        const auto room = SysExPacing::bridgeBuffer - SysExPacing::reserve;
        EXPECT_NEAR (pieces.back().notBeforeSeconds, (double) (size - room) / 3125.0, 1e-9) << size;
        EXPECT_EQ (pieces.front().notBeforeSeconds, 0.0);
    }
}

TEST (SysExPacing, TheRoomInAUsbDevicesBufferIsReadFromTheKernelsStatus)
{
    // As a USB MIDI card with one port each way shows it while the sequencer writes to it.
    const std::string status = "Demo Synth\n\nOutput 0\n  Tx bytes     : 9216\n  Owner PID    : 0\n"
                               "  Mode         : native\n  Buffer size  : 4096\n  Avail        : 1280\n"
                               "Input 0\n  Rx bytes     : 40\n  Owner PID    : 0\n  Buffer size  : 4096\n"
                               "  Avail        : 7\n";
    EXPECT_EQ (SysExPacing::roomInStatus (status, 0), std::optional<size_t> (1280));
    EXPECT_EQ (SysExPacing::roomInStatus (status, 1), std::nullopt);
    // Closed: the kernel shows no buffer at all.
    EXPECT_EQ (SysExPacing::roomInStatus ("Demo Synth\n\nOutput 0\n  Tx bytes     : 0\n", 0), std::nullopt);
    EXPECT_EQ (SysExPacing::roomInStatus ("", 0), std::nullopt);
}
