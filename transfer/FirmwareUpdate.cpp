// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/FirmwareUpdate.h"

#include "transfer/FirmwareImage.h"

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
    stopTimer();

    {
        const juce::ScopedLock sl (lock);
        deviceName.clear();
        payloadNibbles.clear();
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

    closePorts();
}

void FirmwareUpdate::scanAndSetMidiDevice()
{
    juce::Logger::writeToLog ("scanAndSetMidiDevice");

    const auto outputNames = ports.getOutputNames();
    const auto inputNames = ports.getInputNames();

    for (const auto& entry : deviceNames)
    {
        const auto output = outputNames.indexOf (entry); // exact: whole string, case significant

        if (output >= 0)
        {
            midiOutput.reset();
            midiOutput = ports.openOutput (output);
        }

        const auto input = inputNames.indexOf (entry);

        if (input >= 0)
        {
            if (midiInput != nullptr)
            {
                midiInput->stop();
                midiInput.reset();
            }

            midiInput = ports.openInput (input, *this);

            if (midiInput != nullptr)
                midiInput->start();
        }
    }
}

bool FirmwareUpdate::loadPayload (const juce::File& file, juce::uint32 length,
                                  juce::uint8 expectedChecksum, ByteArray& nibbles) const
{
    // Only the header and the payload are read, in chunks straight into the nibble
    // array: the file is never held in memory, and never read past its end.
    auto stream = file.createInputStream();

    if (stream == nullptr || length > maxPayloadLength)
        return false;

    const auto total = stream->getTotalLength();

    if (total >= 0 && total < (juce::int64) firmwareHeaderSize + (juce::int64) length)
        return false;

    if (! stream->setPosition (firmwareHeaderSize))
        return false;

    nibbles.clearQuick();
    nibbles.ensureStorageAllocated ((int) (2 * length));

    constexpr int chunkSize = 65536;
    juce::HeapBlock<juce::uint8> chunk (chunkSize);
    juce::uint32 remaining = length;
    juce::uint8 sum = 0;

    while (remaining > 0)
    {
        const auto wanted = (int) juce::jmin<juce::uint32> (remaining, (juce::uint32) chunkSize);
        const auto got = stream->read (chunk.get(), wanted);

        if (got <= 0)
            return false; // the file ended before the payload the header announces

        for (int i = 0; i < got; ++i)
            sum = (juce::uint8) (sum + chunk[i]);

        nibbles.addArray (toNibbles (chunk.get(), got));
        remaining -= (juce::uint32) got;
    }

    // The file may have changed since it was chosen: send only what the header vouches for.
    return sum == expectedChecksum;
}

void FirmwareUpdate::startUpdate (const juce::File& file)
{
    const auto header = readFirmwareHeader (file);
    post (commandShowProgress);

    ByteArray nibbles;

    if (header.magic != firmwareMagic
        || ! loadPayload (file, header.payloadLength, (juce::uint8) (header.checksum & 0xff), nibbles))
    {
        // Unreadable, changed since it was checked, or longer than the file: nothing is sent.
        failOnMessageThread();
        return;
    }

    payloadNibbles.swapWith (nibbles);

    const auto nameText = deviceNameText (header);
    deviceNames.clearQuick();

    {
        const juce::ScopedLock sl (lock);
        payloadLength = header.payloadLength;
        deviceName = nameText;

        const auto separator = nameText.indexOfChar (';');

        if (separator >= 0)
        {
            deviceNames.add (nameText.substring (0, separator) + " MIDI");
            deviceNames.add (nameText.substring (separator + 1) + " MIDI");
        }
        else
        {
            deviceName += " MIDI";
            deviceNames.add (deviceName);
        }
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

        if (midiOutput != nullptr)
        {
            packetCount = count & 0xffff;
            length = payloadLength;
            state = stateStart;
            replyPending = true;
        }
    }

    if (midiOutput == nullptr) // the handshake retry's rescan lost the output
    {
        failOnMessageThread();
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

        if (midiOutput != nullptr)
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
        failOnMessageThread();
        return;
    }

    if (allAcknowledged)
    {
        sendEnd();
        return;
    }

    const auto packet = makeDataPacket (payloadNibbles, size, index);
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
    // Under the lock, on the input thread: the result and the reset are requested, in the
    // order each phase uses, and nothing more is sent, retried or judged until the reset.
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
    enum class Action { none, handshakeRetry, handshakeFailed, resendPacket, dataFailed, timedOut };
    auto action = Action::none;

    {
        const juce::ScopedLock sl (lock);

        // A result already posted waits for its reset; a reply already judged has its
        // next step queued. Only a reply still awaited can time out.
        if (outcomePosted || ! replyPending)
            return;

        switch (state)
        {
            case stateHandshake:
                action = handshakeRetries < retryLimit ? Action::handshakeRetry : Action::handshakeFailed;
                break;

            case stateData:
                if (dataRetries < retryLimit)
                {
                    replyPending = false;
                    ++dataRetries;
                    action = Action::resendPacket;
                }
                else
                {
                    action = Action::dataFailed;
                }
                break;

            case stateStart:
            case stateEnd:
                action = Action::timedOut;
                break;

            case stateIdle:
            default:
                break;
        }
    }

    switch (action)
    {
        case Action::handshakeRetry:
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

        case Action::handshakeFailed:
        case Action::dataFailed:
            failOnMessageThread();
            break;

        case Action::resendPacket:
            post (commandSendNextPacket);
            break;

        case Action::timedOut:
            stopTimer();
            post (commandUpdateTimeout);
            reset();
            break;

        case Action::none:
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
