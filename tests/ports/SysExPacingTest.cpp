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

TEST (SysExPacing, AUsbDeviceTakesTheSameTrimmedPiecesAtItsOwnRate)
{
    // 2P + 8 bytes for P = 4000: the pieces are the DIN plan's, due sooner by the rates' ratio.
    const auto din = SysExPacing::plan (8008);
    const auto usb = SysExPacing::plan (8008, SysExPacing::usbFullSpeedBytesPerSecond);
    ASSERT_EQ (usb.size(), din.size());

    for (size_t i = 0; i < usb.size(); ++i)
    {
        EXPECT_EQ (usb[i].offset, din[i].offset);
        EXPECT_EQ (usb[i].size, din[i].size);
        EXPECT_NEAR (usb[i].notBeforeSeconds * SysExPacing::usbFullSpeedBytesPerSecond,
                     din[i].notBeforeSeconds * SysExPacing::slowestBytesPerSecond, 1e-6);
    }

    const auto room = SysExPacing::bridgeBuffer - SysExPacing::reserve;
    EXPECT_NEAR (usb.back().notBeforeSeconds, (double) (8008 - room) / 48000.0, 1e-9);
}
