// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/ExitCode.h"
#include "core/UpdateResult.h"
#include "trust/Signature.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>

/** What the command line itself stops an update for, before or beside the core's causes. */
enum class CheckCause
{
    invalidImage,      // the image check refused it (or it is over the ceiling)
    sha256Mismatch,    // --expect-sha256 names another image
    severalDevices,    // two or more devices match and nothing says which
    wrongDevice,       // a device chosen by hand names itself as none of the image's
    noMessageLoop,     // the program's message loop cannot run here: no time-out would ever come
    someDevicesFailed, // --all: the devices failed for different causes
    trustedKeyUnreadable, // a --trusted-key file cannot be read (or is not a regular file)
    trustedKeyMalformed   // a --trusted-key file holds no minisign public key
};

/** A cause as the core names it, one of the command line's own, or a refused signature's. */
using FailureCause = std::variant<UpdateCause, CheckCause, trust::SignatureVerdict>;

/** Why an update did not succeed: the step it had reached and what happened there. */
struct FailureReason
{
    std::optional<UpdatePhase> phase = UpdatePhase::beforeStart; // none for several devices' different ends
    std::optional<juce::uint32> packet;  // the data packet it stood at; none outside the data phase
    std::optional<juce::uint32> packets = 0u; // the transfer's packets, once the start was sent; none where devices differ
    std::optional<int> retries = 0;           // used in the phase where it ended; none where devices differ
    FailureCause cause = UpdateCause::none;

    /** Where the core's update ended, as its result says. */
    static FailureReason of (const UpdateResult& result, juce::uint32 packets);
    /** Stopped before anything was sent (or, for a wrong device, at the handshake). */
    static FailureReason check (FailureCause cause, UpdatePhase phase = UpdatePhase::beforeStart);

    /** Short English words for scripts and logs: the core's ("refused", "device-gone"...) or
        the command line's own ("invalid-image", "sha256-mismatch"...). */
    juce::String causeName() const;
    juce::String phaseName() const;
    /** The update's own words after its outcome, from the core: only for the core's causes. */
    juce::String text() const;

    bool operator== (const FailureReason& other) const noexcept;
};

/** The transcript's last line of a run, with the failure's cause where there is one. */
juce::String resultLine (ExitCode code, const std::optional<FailureReason>& why, const juce::String& message);
