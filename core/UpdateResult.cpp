// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UpdateResult.h"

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
    }

    return "";
}
