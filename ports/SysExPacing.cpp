// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/SysExPacing.h"

#include <algorithm>
#include <sstream>

std::vector<SysExPacing::Piece> SysExPacing::plan (size_t messageSize)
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
        pieces.push_back ({ offset, size, (double) mustHaveDrained / slowestBytesPerSecond });
    }

    return pieces;
}

std::optional<size_t> SysExPacing::roomInStatus (const std::string& status, int output)
{
    std::istringstream lines (status);
    const auto heading = "Output " + std::to_string (output);
    bool inside = false;

    for (std::string line; std::getline (lines, line);)
    {
        if (line.rfind ("Input ", 0) == 0 || line.rfind ("Output ", 0) == 0)
            inside = line == heading;
        else if (const auto at = line.find ("Avail"); inside && at != std::string::npos)
        {
            const auto colon = line.find (':', at);
            if (colon != std::string::npos)
                return (size_t) std::stoul (line.substr (colon + 1));
        }
    }

    return std::nullopt;
}
