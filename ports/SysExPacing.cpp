// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/SysExPacing.h"

#include <algorithm>

std::vector<SysExPacing::Piece> SysExPacing::plan (size_t messageSize, double drainBytesPerSecond)
{
    if (messageSize <= bridgeBuffer)
        return { { 0, messageSize, 0.0 } };

    std::vector<Piece> pieces;

    for (size_t offset = 0; offset < messageSize; offset += pieceSize)
    {
        const auto size = std::min (pieceSize, messageSize - offset);
        // The buffer holds what was written minus what has drained: room for this piece
        // (short of the reserve) once (offset + size - room) bytes have left it.
        const auto room = bridgeBuffer - reserve;
        const auto mustHaveDrained = offset + size > room ? offset + size - room : 0;
        pieces.push_back ({ offset, size, (double) mustHaveDrained / drainBytesPerSecond });
    }

    return pieces;
}
