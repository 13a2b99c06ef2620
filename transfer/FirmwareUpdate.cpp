// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/FirmwareUpdate.h"

#include "transfer/FirmwareImage.h"

#include <cstring>

FirmwareUpdate::FirmwareUpdate (TransferOwner* ownerToUse, MidiPorts& portsToUse)
    : owner (ownerToUse), ports (portsToUse)
{
    reset();
}

FirmwareUpdate::~FirmwareUpdate()
{
    // Ports first: once the input is stopped no callback can restart the timer.
    closePorts();
    stopTimer();
}

//==============================================================================
void FirmwareUpdate::post (TransferCommand command)
{
    if (owner != nullptr)
        owner->postTransferCommand (command);
}

void FirmwareUpdate::send (const juce::MidiMessage& message)
{
    if (midiOutput != nullptr)
        midiOutput->sendMessageNow (message);
}

void FirmwareUpdate::closePorts()
{
    // Message thread, never under the lock: stopping the input waits for a callback in progress.
    midiOutput.reset();

    if (midiInput != nullptr)
    {
        midiInput->stop();
        midiInput.reset();
    }
}

juce::uint32 FirmwareUpdate::packetsNeeded (juce::uint32 length, juce::uint16 size) noexcept
{
    // Whole-number arithmetic: a single-precision quotient loses the last partial packet
    // of a large payload (its nibble count is no longer exact in a float).
    if (size == 0)
        return 0;

    return (juce::uint32) (((juce::uint64) length + size - 1) / size);
}

//==============================================================================
void FirmwareUpdate::reset()
{
    {
        const juce::ScopedLock sl (lock);
        clearTransferLocked();
    }

    closePorts();
}

void FirmwareUpdate::clearTransferLocked()
{
    // Under the lock: once this has run, a reply finds the engine idle and is not judged.
    stopTimer();
    deviceName.clear();
    payload.free();
    payloadLength = 0;
    packetIndex = 0;
    dataRetries = 0;
    packetSize = 0;
    packetCount = 0;
    handshakeRetries = 0;
    progress = 0.0;
    state = stateIdle;
    replyPending = false;
    outcomePosted = false;
}

void FirmwareUpdate::scanAndSetMidiDevice()
{
    juce::Logger::writeToLog ("scanAndSetMidiDevice");

    // Each port is opened by the identifier listed with its name, so a port plugged in
    // or removed meanwhile cannot put another device in its place; one gone is absent.
    const auto outputs = ports.getOutputs();
    const auto inputs = ports.getInputs();

    auto firstNamed = [] (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& name) -> const juce::MidiDeviceInfo*
    {
        for (const auto& info : list)
            if (info.name == name) // exact: whole string, case significant
                return &info;

        return nullptr;
    };

    for (const auto& entry : deviceNames)
    {
        if (const auto* output = firstNamed (outputs, entry))
        {
            midiOutput.reset();
            midiOutput = ports.openOutput (output->identifier);
        }

        if (const auto* input = firstNamed (inputs, entry))
        {
            if (midiInput != nullptr)
            {
                midiInput->stop();
                midiInput.reset();
            }

            midiInput = ports.openInput (input->identifier, *this);

            if (midiInput != nullptr)
                midiInput->start();
        }
    }
}

bool FirmwareUpdate::loadPayload (const juce::File& file, juce::uint32 length,
                                  juce::uint8 expectedChecksum, juce::HeapBlock<juce::uint8>& bytes)
{
    // Only the header and the payload are read, into one block of the payload's size:
    // the file is never held in memory, and never read past its end.
    if (length > maxPayloadLength)
        return false; // refused before a byte of it is read

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return false;

    const auto total = stream->getTotalLength();

    if (total >= 0 && total < (juce::int64) firmwareHeaderSize + (juce::int64) length)
        return false;

    if (! stream->setPosition (firmwareHeaderSize))
        return false;

    bytes.free();

    if (length > 0)
    {
        bytes.malloc (length); // no exception on failure: a null block, checked here

        if (bytes == nullptr)
            return false;
    }

    juce::uint32 done = 0;
    juce::uint8 sum = 0;

    readAndSum (*stream, length, sum, [&bytes, &done] (const juce::uint8* chunk, int size)
    {
        std::memcpy (bytes + done, chunk, (size_t) size);
        done += (juce::uint32) size;
        return true;
    });

    // The file may have changed since it was chosen (ended before the payload the header
    // announces, or holds other bytes): send only what the header vouches for.
    return done == length && sum == expectedChecksum;
}

void FirmwareUpdate::startUpdate (const juce::File& file)
{
    const auto header = readFirmwareHeader (file);
    post (commandShowProgress);

    juce::HeapBlock<juce::uint8> bytes;

    if (header.magic != firmwareMagic
        || ! loadPayload (file, header.payloadLength, (juce::uint8) (header.checksum & 0xff), bytes))
    {
        // Unreadable, changed since it was checked, longer than the file, above the largest
        // payload taken, or no memory for it: nothing is sent.
        failOnMessageThread();
        return;
    }

    payload.swapWith (bytes);

    const auto nameText = deviceNameText (header);
    deviceNames = devicePortNames (nameText);

    {
        const juce::ScopedLock sl (lock);
        payloadLength = header.payloadLength;
        deviceName = deviceNames.size() == 1 ? deviceNames[0] : nameText; // one name: its port name
    }

    // Ports opened for another image's names (the panel's scan just before) must not carry this one.
    closePorts();
    scanAndSetMidiDevice();

    if (midiOutput != nullptr && midiInput != nullptr)
    {
        {
            const juce::ScopedLock sl (lock);
            state = stateHandshake;
            replyPending = true;
        }

        startTimer (timeoutMs);
        send (makeHandshakeRequest());
    }
    else
    {
        post (commandDeviceNotFound);
    }
}

void FirmwareUpdate::sendStart()
{
    juce::uint32 length = 0, count = 0;

    {
        const juce::ScopedLock sl (lock);

        // Only right after an accepted handshake reply, and never once a result is out
        // (after a reset the state is idle: the command is simply late).
        if (state != stateHandshake || replyPending || outcomePosted)
            return;

        count = packetsNeeded (payloadLength, packetSize);

        if (packetSize == 0 || count > maxPacketCount)
            return; // refused when the reply was judged; never announce a wrong count

        if (midiOutput == nullptr) // the handshake retry's rescan lost the output
        {
            clearTransferLocked();
        }
        else
        {
            packetCount = count & 0xffff;
            length = payloadLength;
            state = stateStart;
            replyPending = true;
        }
    }

    if (midiOutput == nullptr)
    {
        endOnMessageThread (commandUpdateError);
        return;
    }

    send (makeStartMessage (length, count));
}

void FirmwareUpdate::sendNextPacket()
{
    juce::int32 index = 0;
    juce::uint16 size = 0;
    bool allAcknowledged = false;

    {
        const juce::ScopedLock sl (lock);

        // Only after the previous message's reply was judged, and never once a result is out.
        if ((state != stateStart && state != stateData) || replyPending || outcomePosted)
            return;

        if (midiOutput == nullptr)
        {
            clearTransferLocked();
        }
        else
        {
            index = packetIndex;
            size = packetSize;
            replyPending = true;

            // Set before the message goes out, so that an immediate reply is judged in it.
            allAcknowledged = (juce::uint32) index >= packetCount;
            state = allAcknowledged ? stateEnd : stateData;
        }
    }

    if (midiOutput == nullptr)
    {
        endOnMessageThread (commandUpdateError);
        return;
    }

    if (allAcknowledged)
    {
        sendEnd();
        return;
    }

    const auto packet = makeDataPacket (payload, payloadLength, size, index);
    juce::Logger::writeToLog ("Send Data, index: " + juce::String (index));
    juce::Logger::writeToLog (packet.getDescription());
    send (packet);
}

void FirmwareUpdate::failOnMessageThread()
{
    // A transfer that can no longer go on ends like a time-out's failure: reset, then the error.
    reset();
    post (commandUpdateError);
}

void FirmwareUpdate::endOnMessageThread (TransferCommand result)
{
    // The decision cleared the transfer under the lock already; the ports close without it.
    closePorts();
    post (result);
}

void FirmwareUpdate::sendEnd()
{
    {
        const juce::ScopedLock sl (lock);

        if (outcomePosted)
            return;
    }

    send (makeEndMessage());
}

//==============================================================================
void FirmwareUpdate::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (! isDeviceMessage (message))
        return;

    const juce::ScopedLock sl (lock);
    startTimer (timeoutMs);

    if (state == stateIdle || outcomePosted)
        return;

    if (! replyPending)
    {
        // A second reply, or one to a message already given up on: it cannot be told
        // from the answer to the next message, so the transfer stops here.
        failFromInput (state);
        return;
    }

    judgeReply (message);
}

void FirmwareUpdate::judgeReply (const juce::MidiMessage& message)
{
    switch (state)
    {
        case stateHandshake:
        {
            juce::String reportedName;
            juce::uint16 reportedSize = 0;

            if (! parseHandshakeReply (message, reportedName, reportedSize))
            {
                failFromInput (stateHandshake);
                return;
            }

            replyPending = false;
            deviceName = reportedName;
            packetSize = reportedSize;

            // A packet size of 0 would carry nothing; more than 65535 packets cannot be announced.
            if (reportedSize == 0 || packetsNeeded (payloadLength, reportedSize) > maxPacketCount)
                failFromInput (stateHandshake);
            else
                post (commandSendStart);

            return;
        }

        case stateStart:
            if (isAcknowledgement (message))
            {
                replyPending = false;
                post (commandSendNextPacket);
            }
            else
            {
                failFromInput (stateStart);
            }
            return;

        case stateData:
            if (dataRetries >= retryLimit)
            {
                failFromInput (stateData);
            }
            else if (isAcknowledgement (message))
            {
                replyPending = false;
                ++packetIndex;
                dataRetries = 0;
                progress = (double) (juce::uint32) packetIndex / (double) packetCount;
                post (commandSendNextPacket);
            }
            else
            {
                replyPending = false;
                ++dataRetries;
                post (commandSendNextPacket); // the same packet again
            }
            return;

        case stateEnd:
            stopTimer();
            replyPending = false;
            outcomePosted = true;
            post (isAcknowledgement (message) ? commandUpdateSucceeded : commandUpdateError);
            post (commandReset);
            return;

        case stateIdle:
        default:
            return;
    }
}

void FirmwareUpdate::failFromInput (TransferState failedState)
{
    // Under the lock, on the input thread: the result and the reset are requested, and
    // nothing more is sent, retried or judged until the reset. The order is each phase's
    // own, as the owners have always received it: a handshake or end failure posts its
    // result first, like success, and the reset follows while the result is shown; a
    // failure in the start or data phase resets first, so the ports are closed before it.
    replyPending = false;
    outcomePosted = true;

    if (failedState == stateHandshake || failedState == stateEnd)
    {
        post (commandUpdateError);
        post (commandReset);
    }
    else
    {
        post (commandReset);
        post (commandUpdateError);
    }
}

//==============================================================================
void FirmwareUpdate::timerCallback()
{
    actOnTimeout (decideOnTimeout());
}

FirmwareUpdate::TimeoutAction FirmwareUpdate::decideOnTimeout()
{
    const juce::ScopedLock sl (lock);

    // A result already posted waits for its reset; a reply already judged has its
    // next step queued. Only a reply still awaited can time out.
    if (outcomePosted || ! replyPending)
        return TimeoutAction::none;

    auto action = TimeoutAction::none;

    switch (state)
    {
        case stateHandshake:
            action = handshakeRetries < retryLimit ? TimeoutAction::handshakeRetry : TimeoutAction::failed;
            break;

        case stateData:
            if (dataRetries < retryLimit)
            {
                replyPending = false;
                ++dataRetries;
                action = TimeoutAction::resendPacket;
            }
            else
            {
                action = TimeoutAction::failed;
            }
            break;

        case stateStart:
        case stateEnd:
            action = TimeoutAction::timedOut;
            break;

        case stateIdle:
        default:
            break;
    }

    // A decision that ends the transfer ends it here, under the same hold of the lock:
    // a reply arriving from now on finds the engine idle and cannot post a second result.
    if (action == TimeoutAction::failed || action == TimeoutAction::timedOut)
        clearTransferLocked();

    return action;
}

void FirmwareUpdate::actOnTimeout (TimeoutAction action)
{
    switch (action)
    {
        case TimeoutAction::handshakeRetry:
        {
            scanAndSetMidiDevice(); // without the lock: it may open and close ports

            {
                const juce::ScopedLock sl (lock);

                // A reply accepted during the scan needs no second request.
                if (state != stateHandshake || ! replyPending || outcomePosted)
                    return;

                ++handshakeRetries;
            }

            send (makeHandshakeRequest()); // only if the rescan left an output open
            break;
        }

        case TimeoutAction::resendPacket:
            post (commandSendNextPacket);
            break;

        case TimeoutAction::failed:
            endOnMessageThread (commandUpdateError);
            break;

        case TimeoutAction::timedOut:
            endOnMessageThread (commandUpdateTimeout);
            break;

        case TimeoutAction::none:
        default:
            break;
    }
}

//==============================================================================
TransferState FirmwareUpdate::getState() const           { const juce::ScopedLock sl (lock); return state; }
juce::uint16 FirmwareUpdate::getPacketSize() const        { const juce::ScopedLock sl (lock); return packetSize; }
juce::uint32 FirmwareUpdate::getPacketCount() const       { const juce::ScopedLock sl (lock); return packetCount; }
juce::int32 FirmwareUpdate::getPacketIndex() const        { const juce::ScopedLock sl (lock); return packetIndex; }
juce::int32 FirmwareUpdate::getDataRetries() const        { const juce::ScopedLock sl (lock); return dataRetries; }
juce::int32 FirmwareUpdate::getHandshakeRetries() const   { const juce::ScopedLock sl (lock); return handshakeRetries; }
juce::uint32 FirmwareUpdate::getPayloadLength() const     { const juce::ScopedLock sl (lock); return payloadLength; }
juce::String FirmwareUpdate::getDeviceName() const        { const juce::ScopedLock sl (lock); return deviceName; }
