// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UpdateResult.h"


// Puts the enums of an ended update into words. resultText gives the short text for a user,
// phaseName and causeName fixed words for scripts, and failureText a fuller explanation assembled
// from the cause and, where they matter, the step reached and the retries used. stepText supplies
// the step for the sentences that name one, and causeName is the fallback where no sentence fits
// the cause.
const char* resultText (UpdateOutcome outcome) noexcept
{
    switch (outcome)
    {
        case UpdateOutcome::success:        return "Update succeed";
        case UpdateOutcome::error:          return "Update error";
        case UpdateOutcome::timeout:        return "Update timeout";
        case UpdateOutcome::deviceNotFound: return "Device not found";
    }

    return "";
}

const char* phaseName (UpdatePhase phase) noexcept
{
    switch (phase)
    {
        case UpdatePhase::beforeStart: return "before-start";
        case UpdatePhase::handshake:   return "handshake";
        case UpdatePhase::start:       return "start";
        case UpdatePhase::data:        return "data";
        case UpdatePhase::end:         return "end";
    }

    return "";
}

const char* causeName (UpdateCause cause) noexcept
{
    switch (cause)
    {
        case UpdateCause::none:               return "none";
        case UpdateCause::refused:            return "refused";
        case UpdateCause::silent:             return "silent";
        case UpdateCause::deviceGone:         return "device-gone";
        case UpdateCause::unexpectedReply:    return "unexpected-reply";
        case UpdateCause::malformedReply:     return "malformed-reply";
        case UpdateCause::retriesExhausted:   return "retries-exhausted";
        case UpdateCause::payloadOverCeiling: return "payload-over-ceiling";
        case UpdateCause::tooManyPackets:     return "too-many-packets";
        case UpdateCause::imageChanged:       return "image-changed";
        case UpdateCause::cancelled:          return "cancelled";
        case UpdateCause::notFound:           return "not-found";
        case UpdateCause::wrongDevice:        return "wrong-device";
    }

    return "";
}

// The index counts from 0, so a run of three packets reads "data packet 0 of 3" up to "data packet
// 2 of 3". Before the first message there is no step to name, and the image stands in.
std::string stepText (UpdatePhase phase, std::uint32_t packetIndex, std::uint32_t packets)
{
    switch (phase)
    {
        case UpdatePhase::handshake:   return "the handshake request";
        case UpdatePhase::start:       return "the start message";
        case UpdatePhase::data:        return "data packet " + std::to_string (packetIndex) + " of " + std::to_string (packets);
        case UpdatePhase::end:         return "the end message";
        case UpdatePhase::beforeStart: break;
    }

    return "the image";
}

std::string failureText (const UpdateResult& result, std::uint32_t packets, const UpdateLimits& limits)
{
    const auto step = stepText (result.phase, result.packetIndex, packets);
    const auto retries = result.retries <= 0 ? std::string()
                       : " (after " + std::to_string (result.retries) + (result.retries == 1 ? " retry)" : " retries)");

    switch (result.cause)
    {
        case UpdateCause::imageChanged:
            return "the image changed since it was checked; nothing was sent";
        case UpdateCause::payloadOverCeiling:
            return "the payload is over the ceiling of " + std::to_string (limits.maxPayloadLength) + " bytes; nothing was sent";
        case UpdateCause::deviceGone:
            return "the device is gone (its port is no longer listed) at " + step + retries;
        case UpdateCause::silent:
            return "no reply to " + step + " within " + std::to_string (limits.timeoutMs / 1000) + " s" + retries;
        case UpdateCause::refused:
            return "the device refused " + step + retries;
        case UpdateCause::retriesExhausted:
            return "the device refused " + step + " again" + retries;
        case UpdateCause::malformedReply:
            return "the device's handshake reply was cut short or reports a packet size of 0";
        case UpdateCause::tooManyPackets:
            return "too many packets for the device: the image needs more than the "
                 + std::to_string (limits.maxPacketCount) + " a start message can announce";
        case UpdateCause::unexpectedReply:
            return "the device's reply to " + step + " was not the one expected" + retries;
        case UpdateCause::cancelled:
            return "stopped at " + step + " before it finished";
        case UpdateCause::notFound:
            return "no output or input port with the device's name";
        case UpdateCause::wrongDevice:
            return "the device names itself as none of the image's devices; nothing was written";
        case UpdateCause::none:
            break;
    }

    return "at " + step + " (" + causeName (result.cause) + ")" + retries;
}
