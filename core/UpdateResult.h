// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/UpdateLimits.h"

#include <cstdint>
#include <string>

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
    notFound,           // no output or input port with the image's device name
    wrongDevice         // a device chosen by hand names itself as none of the image's devices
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
    /** What the device's handshake reply said of it; empty and 0 before the reply. */
    std::string deviceName;
    std::uint16_t packetSize = 0;
};

/** The texts a user reads for each outcome, e.g. "Update succeed"; the translation table keys. */
const char* resultText (UpdateOutcome outcome) noexcept;
/** Short English words for scripts and logs, e.g. "handshake", "refused". */
const char* phaseName (UpdatePhase phase) noexcept;
const char* causeName (UpdateCause cause) noexcept;

/** The message a phase stands at, in words: "the handshake request", "data packet 3 of 6",
    "the start message", "the end message"; "the image" before anything is sent. */
std::string stepText (UpdatePhase phase, std::uint32_t packetIndex, std::uint32_t packets);

/** Why an update that did not succeed ended, in words a user reads after the outcome's
    text, e.g. "the device refused data packet 1 of 4 again (after 3 retries)". `packets`
    is the transfer's packet count once the start message was sent, else 0; the figures
    are those of the update's limits. */
std::string failureText (const UpdateResult& result, std::uint32_t packets, const UpdateLimits& limits = {});
