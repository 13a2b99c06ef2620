// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

/** What an update may take and how long it waits: every front end's figures. */
struct UpdateLimits
{
    /** The largest payload loaded and sent: 256 MiB, held in memory whole. */
    std::uint32_t maxPayloadLength = 256u * 1024u * 1024u;
    /** The most packets a 16-bit packet count can announce. */
    std::uint32_t maxPacketCount = 65535;
    int timeoutMs = 5000;
    int retryLimit = 3;
    /** How long a device whose port has left the lists may still be heard: its last reply
        can reach the front end just after the news that it left (a device that restarts
        as soon as it has acknowledged the end). */
    int leaveGraceMs = 500;

    bool takesPayload (std::uint64_t length) const noexcept { return length <= maxPayloadLength; }
    /** The payload ceiling in words, e.g. "256 MiB". */
    std::string payloadCeilingText() const { return std::to_string (maxPayloadLength >> 20) + " MiB"; }
};
