// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

/** How an update ended, and why: the outcome a user reads and the reason a script can act on. */
enum class UpdateOutcome
{
    success,
    error,
    timeout,
    deviceNotFound
};

/** Where the update stood when it ended. */
enum class UpdatePhase
{
    beforeStart, // nothing was sent yet: the image or the ports
    handshake,
    start,
    data,
    end
};

enum class UpdateCause
{
    none,               // success
    refused,            // the device answered with other than an acknowledgement
    silent,             // no reply within the time-out, retries used up
    deviceGone,         // the device's port left the system's list, or was lost on a rescan
    unexpectedReply,    // a reply nothing was waiting for, or of the wrong kind
    malformedReply,     // a handshake reply cut short or reporting packet size 0
    retriesExhausted,   // a packet resent retryLimit times, then any device message
    payloadOverCeiling, // the payload is longer than the largest taken
    tooManyPackets,     // more packets than a start message can announce at the device's packet size
    imageChanged,       // the payload could not be read whole, or no longer matches its checksum
    cancelled,          // stopped by the program (reset) before a result
    notFound            // no output or input port with the image's device name
};

struct UpdateResult
{
    UpdateOutcome outcome = UpdateOutcome::error;
    UpdatePhase phase = UpdatePhase::beforeStart;
    /** The data packet the update stood at (acknowledged packets before it). */
    std::uint32_t packetIndex = 0;
    /** Retries used in the phase where it ended: handshake requests or resends of the packet. */
    int retries = 0;
    UpdateCause cause = UpdateCause::none;
};

/** The texts a user reads for each outcome, e.g. "Update succeed"; the translation table keys. */
const char* resultText (UpdateOutcome outcome) noexcept;
/** Short English words for scripts and logs, e.g. "handshake", "refused". */
const char* phaseName (UpdatePhase phase) noexcept;
const char* causeName (UpdateCause cause) noexcept;
