// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/FailureReason.h"

namespace
{
const char* checkCauseName (CheckCause cause) noexcept
{
    switch (cause)
    {
        case CheckCause::invalidImage:      return "invalid-image";
        case CheckCause::sha256Mismatch:    return "sha256-mismatch";
        case CheckCause::severalDevices:    return "several-devices";
        case CheckCause::wrongDevice:       return "wrong-device";
        case CheckCause::noMessageLoop:     return "no-message-loop";
        case CheckCause::someDevicesFailed: return "some-devices-failed";
        case CheckCause::trustedKeyUnreadable: return "trusted-key-unreadable";
        case CheckCause::trustedKeyMalformed:  return "trusted-key-malformed";
    }

    return "";
}
} // namespace

FailureReason FailureReason::of (const UpdateResult& result, juce::uint32 packets)
{
    FailureReason why;
    why.phase = result.phase;
    // The packet index counts only in the data phase; elsewhere it is dropped, so operator==
    // cannot tell two reasons apart by it.
    why.packet = result.phase == UpdatePhase::data ? std::optional<juce::uint32> (result.packetIndex) : std::nullopt;
    why.packets = packets;
    why.retries = result.retries;
    why.cause = result.cause;
    return why;
}

FailureReason FailureReason::check (FailureCause cause, UpdatePhase phase)
{
    FailureReason why;
    why.phase = phase;
    why.cause = cause;
    return why;
}

juce::String FailureReason::causeName() const
{
    if (const auto* core = std::get_if<UpdateCause> (&cause))
        return ::causeName (*core);

    if (const auto* signature = std::get_if<trust::SignatureVerdict> (&cause))
        return trust::verdictName (*signature);

    return checkCauseName (std::get<CheckCause> (cause));
}

juce::String FailureReason::phaseName() const
{
    return phase.has_value() ? juce::String (::phaseName (*phase)) : juce::String();
}

juce::String FailureReason::text() const
{
    const auto* core = std::get_if<UpdateCause> (&cause);

    if (core == nullptr || ! phase.has_value())
        return {};

    UpdateResult result;
    result.phase = *phase;
    result.packetIndex = packet.value_or (0);
    result.retries = retries.value_or (0);
    result.cause = *core;
    return juce::String (failureText (result, packets.value_or (0)));
}

bool FailureReason::operator== (const FailureReason& other) const noexcept
{
    return phase == other.phase && packet == other.packet && packets == other.packets
        && retries == other.retries && cause == other.cause;
}

juce::String resultLine (ExitCode code, const std::optional<FailureReason>& why, const juce::String& message)
{
    return resultLine (code, message, why.has_value() ? why->causeName() : juce::String());
}
