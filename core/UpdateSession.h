// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Bytes.h"
#include "core/ImageHeader.h"
#include "core/SysexCodec.h"
#include "core/TransferState.h"
#include "core/UpdateLimits.h"
#include "core/UpdateResult.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** What the handshake does with a device that names itself as none of the image's devices. */
enum class OtherDevice
{
    proceeds, // the device found by the image's names: its own name does not matter
    stops     // a device chosen by hand: the update ends before the start (cause wrongDevice)
};

/** One thing the front end does for the session, in the order given. */
struct SessionAction
{
    enum class Type
    {
        send,         // bytes: one whole message for the output port
        armTimer,     // (re)start the time-out: timerExpired once, after milliseconds; each
                      // message that awaits a reply comes with one of its own
        stopTimer,
        rescanPorts,  // open the ports of deviceNames(), then call portsScanned
        askToProceed, // the front end calls proceed() when its owner is ready for the next message
        progress,     // packets acknowledged of packetCount
        result        // the update is over; result says how
    };

    /** What a sent message is, for logs and owners. */
    enum class Message { none, handshake, start, data, end };

    Type type = Type::send;
    Bytes bytes;
    Message message = Message::none;
    std::int32_t packetIndex = 0; // data: the packet sent
    int milliseconds = 0;         // armTimer
    std::uint32_t done = 0, total = 0; // progress
    UpdateResult result;
};

/** An action's kind by name ("send", "armTimer", "rescanPorts"...), for a front end that
    reads actions from outside C++, such as the page's script. */
const char* actionName (SessionAction::Type type) noexcept;

using SessionActions = std::vector<SessionAction>;

/** What the front end has for a start: the payload as read and whether it was read whole. */
struct StartRequest
{
    /** The header's device-name text, e.g. "Demo Synth" or "A;B". */
    std::string deviceNameText;
    /** The payload length and checksum the header announces. */
    std::uint32_t announcedLength = 0;
    std::uint8_t expectedChecksum = 0;
    /** The payload bytes read after the header (not read where the length is over the ceiling),
        shared with whoever read them: the session sends these very bytes. */
    SharedBytes payload;
    /** False where the file could not be opened, positioned or held in memory. */
    bool payloadRead = false;
    OtherDevice otherDevice = OtherDevice::proceeds;

    /** The request's header part, the device names as the front end reads them; the
        payload is the reader's to add. */
    static StartRequest fromHeader (const ImageHeader& header, std::string deviceNameText)
    {
        StartRequest request;
        request.deviceNameText = std::move (deviceNameText);
        request.announcedLength = header.payloadLength;
        request.expectedChecksum = image_file::storedChecksum (header);
        return request;
    }
};

/** An update's decisions, with no ports, threads or clock: the front end hands in what
    happened (a start, a device message, a time-out, a port scan, its owner's readiness,
    a cancel) and carries out the actions it gets back, in order. Time is only ever an
    input (timerExpired). Not thread-safe: one thread calls everything. */
class UpdateSession
{
public:
    explicit UpdateSession (UpdateLimits limits = {});

    /** A new update (one under way is cancelled first). Refused with a result where the
        payload is over the ceiling or not as announced; otherwise the ports are scanned for
        the device first. */
    SessionActions start (StartRequest request);
    /** The ports have been scanned for deviceNames(): which of the two directions are open. */
    SessionActions portsScanned (bool outputOpen, bool inputOpen);
    /** A message from the device's input port, status byte first. */
    SessionActions deviceMessage (const std::uint8_t* bytes, std::size_t size);
    SessionActions timerExpired();
    /** The device's port left the system's list: an update talking to it ends with cause
        deviceGone, in the phase and at the packet it had reached. Where a reply is awaited,
        it is first given leaveGraceMs to arrive and is judged as ever (an acknowledged end
        is a success; after any other reply the next message cannot go out); otherwise the
        update ends at once. */
    SessionActions deviceLeft();
    /** The owner is ready: the message asked for with askToProceed goes out now. */
    SessionActions proceed();
    /** Ends any update without telling the device more; an update under way ends with cause
        cancelled. The device names stay, for a later scan. */
    SessionActions cancel();

    /** The rule of the data phase: a packet already resent retryLimit times is given up on
        at the device's next message, even an acknowledgement, because an acknowledgement
        carries no packet index and could answer any of the copies sent. The handshake
        reply names the device, so the handshake accepts its fourth reply. */
    static bool givesUpPacket (int retriesUsed, const UpdateLimits& limits) noexcept
    {
        return retriesUsed >= limits.retryLimit;
    }

    // What the session knows, for front ends and tests.
    TransferState state() const noexcept { return currentState; }
    bool isUnderWay() const noexcept { return currentState != stateIdle; }
    const UpdateLimits& limits() const noexcept { return limitsInUse; }
    /** The port names to open: one for each name in the image's device-name text. */
    const std::vector<std::string>& deviceNames() const noexcept { return portNamesWanted; }
    /** The name the handshake reply carried (up to its first zero byte); before it, empty. */
    const std::string& reportedDeviceName() const noexcept { return reportedName; }
    bool hasHandshakeReply() const noexcept { return handshakeAccepted; }
    /** The handshake reply's name is one of the image's devices. */
    bool deviceIsTheImages() const;
    std::uint16_t packetSize() const noexcept { return sizeOfPacket; }
    std::uint32_t packetCount() const noexcept { return countOfPackets; }
    std::int32_t packetIndex() const noexcept { return indexOfPacket; }
    int dataRetries() const noexcept { return packetRetries; }
    int handshakeRetries() const noexcept { return requestRetries; }
    std::uint32_t payloadLength() const noexcept { return lengthOfPayload; }
    /** The last update's result, once there is one. */
    const std::optional<UpdateResult>& lastResult() const noexcept { return result; }

private:
    SessionActions judge (sysex::Message message);
    SessionActions sendHandshake();
    SessionActions finish (UpdateOutcome outcome, UpdateCause cause);
    UpdatePhase phase() const noexcept;

    UpdateLimits limitsInUse;
    TransferState currentState = stateIdle;
    std::vector<std::string> portNamesWanted;
    SharedBytes payload;
    std::uint32_t lengthOfPayload = 0;
    std::string reportedName;
    bool handshakeAccepted = false;
    bool outputOpen = false;
    OtherDevice otherDevice = OtherDevice::proceeds;
    std::uint16_t sizeOfPacket = 0;
    std::uint32_t countOfPackets = 0;
    std::int32_t indexOfPacket = 0;
    int packetRetries = 0;
    int requestRetries = 0;
    /** A message the device answers is out and its reply not yet judged: any other
        device message is a reply nobody asked for. */
    bool replyPending = false;
    /** askToProceed is out and proceed() not yet called. */
    bool stepAsked = false;
    /** A handshake retry's rescanPorts is out and portsScanned() not yet called. */
    bool rescanAsked = false;
    /** The device's port has left: only the reply already on its way is waited for. */
    bool deviceLeaving = false;
    std::optional<UpdateResult> result;
};
