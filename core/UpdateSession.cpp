// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UpdateSession.h"

#include "core/Checksum.h"
#include "core/DeviceNames.h"
#include "core/WireFormat.h"

namespace
{
// Drives one update as a state machine that answers events with lists of actions for the front
// end. start() checks the image and asks for a port scan, portsScanned() sends the handshake, and
// from then on deviceMessage() judges replies and proceed() sends what comes next: start message,
// data packets, end message. Three flags guard the sequence: replyPending while an answer is
// awaited, stepAsked while proceed() is due, rescanAsked while a retry's scan is due. Endings go
// through finish(), which records the result, returns to idle and clears those flags.
SessionAction act (SessionAction::Type type)
{
    SessionAction action;
    action.type = type;
    return action;
}

SessionAction sendAction (SessionAction::Message message, Bytes bytes, std::int32_t packetIndex = 0)
{
    auto action = act (SessionAction::Type::send);
    action.message = message;
    action.bytes = std::move (bytes);
    action.packetIndex = packetIndex;
    return action;
}

SessionAction armTimer (int milliseconds)
{
    auto action = act (SessionAction::Type::armTimer);
    action.milliseconds = milliseconds;
    return action;
}

void append (SessionActions& to, SessionActions more)
{
    for (auto& action : more)
        to.push_back (std::move (action));
}
} // namespace

const char* actionName (SessionAction::Type type) noexcept
{
    switch (type)
    {
        case SessionAction::Type::send:         return "send";
        case SessionAction::Type::armTimer:     return "armTimer";
        case SessionAction::Type::stopTimer:    return "stopTimer";
        case SessionAction::Type::rescanPorts:  return "rescanPorts";
        case SessionAction::Type::askToProceed: return "askToProceed";
        case SessionAction::Type::progress:     return "progress";
        case SessionAction::Type::result:       return "result";
    }

    return "unknown";
}

UpdateSession::UpdateSession (UpdateLimits limits) : limitsInUse (limits) {}

//==============================================================================
SessionActions UpdateSession::start (StartRequest request)
{
    auto actions = cancel();
    result.reset();

    if (! limitsInUse.takesPayload (request.announcedLength))
    {
        append (actions, finish (UpdateOutcome::error, UpdateCause::payloadOverCeiling));
        return actions;
    }

    // The file may have changed since it was chosen: send only what the header vouches for.
    if (! request.payloadRead || request.payload.size() != request.announcedLength
        || addToChecksum (0, request.payload.data(), request.payload.size()) != request.expectedChecksum)
    {
        append (actions, finish (UpdateOutcome::error, UpdateCause::imageChanged));
        return actions;
    }

    portNamesWanted = device_names::portNames (request.deviceNameText);
    otherDevice = request.otherDevice;
    payload = std::move (request.payload);
    lengthOfPayload = request.announcedLength;
    currentState = stateFindingDevice;
    actions.push_back (act (SessionAction::Type::rescanPorts));
    return actions;
}

SessionActions UpdateSession::portsScanned (bool outputIsOpen, bool inputIsOpen)
{
    if (currentState == stateFindingDevice)
    {
        if (! outputIsOpen || ! inputIsOpen)
            return finish (UpdateOutcome::deviceNotFound, UpdateCause::notFound);

        outputOpen = true;
        currentState = stateHandshake;
        return sendHandshake();
    }

    // A handshake retry's rescan: it may have lost the output (then nothing is sent, and
    // the update fails at its next step) or found it again.
    if (currentState != stateHandshake || ! rescanAsked)
        return {};

    rescanAsked = false;

    if (deviceLeaving)
        return {}; // gone since the rescan was asked: nothing more is sent

    outputOpen = outputIsOpen;

    if (! replyPending)
        return {}; // a reply accepted while the ports were scanned needs no second request

    ++requestRetries;
    return outputOpen ? sendHandshake() : SessionActions {};
}

SessionActions UpdateSession::deviceMessage (const std::uint8_t* bytes, std::size_t size)
{
    const sysex::Message message { bytes, size };

    if (! sysex::isDeviceMessage (message))
        return {};

    // The device is alive: every message of its starts the time-out again, even with no
    // update under way (the time-out then finds nothing to do).
    SessionActions actions { armTimer (limitsInUse.timeoutMs) };

    if (currentState == stateIdle || currentState == stateFindingDevice)
        return actions;

    // A second reply, or one to a message already given up on, cannot be told from the
    // answer to the next message, so the update stops here.
    append (actions, replyPending ? judge (message) : finish (UpdateOutcome::error, UpdateCause::unexpectedReply));
    // Where the update ended, the stopTimer from finish() comes after the armTimer above, so the
    // timer is left stopped.
    return actions;
}

SessionActions UpdateSession::judge (sysex::Message message)
{
    const auto acknowledged = sysex::isAcknowledgement (message);

    switch (currentState)
    {
        case stateHandshake:
        {
            const auto reply = sysex::parseHandshakeReply (message);

            if (! reply)
            {
                const auto cutShort = message.dataSize() >= 3 && message.data()[2] == wire::opHandshake;
                return finish (UpdateOutcome::error, cutShort ? UpdateCause::malformedReply : UpdateCause::unexpectedReply);
            }

            replyPending = false;
            handshakeAccepted = true;
            reportedName = reply->name;
            sizeOfPacket = reply->packetSize;

            // A packet size of 0 would carry nothing; more packets than a start message can count cannot be announced.
            if (sizeOfPacket == 0)
                return finish (UpdateOutcome::error, UpdateCause::malformedReply);

            if (sysex::packetsNeeded (lengthOfPayload, sizeOfPacket) > limitsInUse.maxPacketCount)
                return finish (UpdateOutcome::error, UpdateCause::tooManyPackets);

            if (otherDevice == OtherDevice::stops && ! deviceIsTheImages())
                return finish (UpdateOutcome::error, UpdateCause::wrongDevice);

            stepAsked = true;
            return { act (SessionAction::Type::askToProceed) };
        }

        case stateStart:
            if (! acknowledged)
                return finish (UpdateOutcome::error, UpdateCause::refused);

            replyPending = false;
            stepAsked = true;
            return { act (SessionAction::Type::askToProceed) };

        case stateData:
        {
            if (givesUpPacket (packetRetries, limitsInUse))
                return finish (UpdateOutcome::error, UpdateCause::retriesExhausted);

            replyPending = false;
            stepAsked = true;

            if (! acknowledged)
            {
                ++packetRetries; // the same packet again
                return { act (SessionAction::Type::askToProceed) };
            }

            ++indexOfPacket;
            packetRetries = 0;
            auto progress = act (SessionAction::Type::progress);
            progress.done = (std::uint32_t) indexOfPacket;
            progress.total = countOfPackets;
            return { progress, act (SessionAction::Type::askToProceed) };
        }

        case stateEnd:
            return acknowledged ? finish (UpdateOutcome::success, UpdateCause::none)
                                : finish (UpdateOutcome::error, UpdateCause::refused);

        case stateIdle:
        case stateFindingDevice:
            break;
    }

    return {};
}

bool UpdateSession::deviceIsTheImages() const
{
    return device_names::isOneOf (reportedName, portNamesWanted);
}

SessionActions UpdateSession::proceed()
{
    if (! stepAsked)
        return {}; // late, or asked for once only

    stepAsked = false;

    if (! outputOpen)
        return finish (UpdateOutcome::error, UpdateCause::deviceGone);

    replyPending = true;

    if (currentState == stateHandshake)
    {
        countOfPackets = sysex::packetsNeeded (lengthOfPayload, sizeOfPacket);
        currentState = stateStart;
        return { armTimer (limitsInUse.timeoutMs),
                 sendAction (SessionAction::Message::start, sysex::startMessage (lengthOfPayload, countOfPackets)) };
    }

    if ((std::uint32_t) indexOfPacket >= countOfPackets)
    {
        currentState = stateEnd;
        return { armTimer (limitsInUse.timeoutMs), sendAction (SessionAction::Message::end, sysex::endMessage()) };
    }

    currentState = stateData;
    return { armTimer (limitsInUse.timeoutMs),
             sendAction (SessionAction::Message::data,
                         sysex::dataPacket (payload.data(), lengthOfPayload, sizeOfPacket, indexOfPacket),
                         indexOfPacket) };
}

SessionActions UpdateSession::timerExpired()
{
    // A step already asked for has its reply judged; only a reply still awaited times out.
    if (! replyPending)
        return {};

    if (deviceLeaving)
        return finish (UpdateOutcome::error, UpdateCause::deviceGone);

    switch (currentState)
    {
        case stateHandshake:
            if (requestRetries < limitsInUse.retryLimit)
            {
                rescanAsked = true;
                return { act (SessionAction::Type::rescanPorts) }; // the device may have been plugged in again
            }

            return finish (UpdateOutcome::error, UpdateCause::silent);

        case stateData:
            if (packetRetries < limitsInUse.retryLimit)
            {
                replyPending = false;
                stepAsked = true;
                ++packetRetries;
                return { act (SessionAction::Type::askToProceed) };
            }

            return finish (UpdateOutcome::error, UpdateCause::silent);

        case stateStart:
        case stateEnd:
            return finish (UpdateOutcome::timeout, UpdateCause::silent);

        case stateIdle:
        case stateFindingDevice:
            break;
    }

    return {};
}

SessionActions UpdateSession::deviceLeft()
{
    if (currentState == stateIdle || currentState == stateFindingDevice || deviceLeaving)
        return {};

    // Nothing more can be sent; a reply the device sent before it left may still be on
    // its way, and it decides whether the device took the image.
    outputOpen = false;

    if (! replyPending)
        return finish (UpdateOutcome::error, UpdateCause::deviceGone);

    deviceLeaving = true;
    return { armTimer (limitsInUse.leaveGraceMs) };
}

SessionActions UpdateSession::cancel()
{
    auto actions = isUnderWay() ? finish (UpdateOutcome::error, UpdateCause::cancelled)
                                : SessionActions { act (SessionAction::Type::stopTimer) };

    payload = {};
    lengthOfPayload = 0;
    reportedName.clear();
    handshakeAccepted = false;
    outputOpen = false;
    sizeOfPacket = 0;
    countOfPackets = 0;
    indexOfPacket = 0;
    packetRetries = 0;
    requestRetries = 0;
    return actions;
}

//==============================================================================
SessionActions UpdateSession::sendHandshake()
{
    replyPending = true;
    return { armTimer (limitsInUse.timeoutMs), sendAction (SessionAction::Message::handshake, sysex::handshakeRequest()) };
}

UpdatePhase UpdateSession::phase() const noexcept
{
    switch (currentState)
    {
        case stateHandshake: return UpdatePhase::handshake;
        case stateStart:     return UpdatePhase::start;
        case stateData:      return UpdatePhase::data;
        case stateEnd:       return UpdatePhase::end;
        case stateIdle:
        case stateFindingDevice:
            break;
    }

    return UpdatePhase::beforeStart;
}

SessionActions UpdateSession::finish (UpdateOutcome outcome, UpdateCause cause)
{
    UpdateResult ended;
    ended.outcome = outcome;
    ended.phase = phase();
    ended.packetIndex = (std::uint32_t) indexOfPacket;
    ended.retries = ended.phase == UpdatePhase::handshake ? requestRetries
                  : ended.phase == UpdatePhase::data      ? packetRetries
                                                          : 0;
    ended.cause = cause;
    ended.deviceName = reportedName;
    ended.packetSize = sizeOfPacket;
    result = ended;

    currentState = stateIdle;
    replyPending = false;
    stepAsked = false;
    rescanAsked = false;
    deviceLeaving = false;
    payload = {}; // nothing more is sent

    auto report = act (SessionAction::Type::result);
    report.result = ended;
    return { act (SessionAction::Type::stopTimer), report };
}
