// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/FirmwareUpdate.h"

#include "driver/FirmwareImage.h"

#include <algorithm>

namespace
{
juce::StringArray toStringArray (const std::vector<std::string>& names)
{
    juce::StringArray array;

    for (const auto& name : names)
        array.add (juce::String::fromUTF8 (name.data(), (int) name.size()));

    return array;
}

} // namespace

FirmwareUpdate::FirmwareUpdate (TransferOwner* ownerToUse, MidiPorts& portsToUse)
    : owner (ownerToUse), ports (portsToUse)
{
    reset();
}

FirmwareUpdate::~FirmwareUpdate()
{
    // Ports first: once the input is stopped nothing more is queued.
    portWatch.stopTimer();
    closePorts();
    cancelPendingUpdate();
    stopTimer();
}

juce::uint32 FirmwareUpdate::packetsNeeded (juce::uint32 length, juce::uint16 size) noexcept
{
    return sysex::packetsNeeded (length, size);
}

//==============================================================================
void FirmwareUpdate::post (TransferCommand command)
{
    if (owner != nullptr)
        owner->postTransferCommand (command);
}

void FirmwareUpdate::postStep (TransferCommand step)
{
    post (step);

    // Queued behind the owner's own copy of the command, so the owner has seen it (and the
    // result posted before it) when the step is taken; dropped if the driver is gone.
    juce::MessageManager::callAsync ([self = juce::WeakReference<FirmwareUpdate> (this), step]
    {
        if (self == nullptr)
            return;

        if (self->owner == nullptr)
        {
            self->takeStep (step);
            return;
        }

        if (self->owner->mayTakeStep (step))
        {
            self->takeStep (step);
            self->owner->stepTaken (step);
        }
    });
}

void FirmwareUpdate::takeStep (TransferCommand step)
{
    switch (step)
    {
        case commandSendStart:      sendStart();      break;
        case commandSendNextPacket: sendNextPacket(); break;
        case commandReset:          reset();          break;
        case commandUpdateSucceeded:
        case commandUpdateError:
        case commandUpdateTimeout:
        case commandDeviceNotFound:
        case commandShowProgress:   break;
    }
}

void FirmwareUpdate::closePorts()
{
    // Stopping the input waits for a callback in progress; after it nothing more arrives,
    // and what had arrived belongs to the transfer that is ending.
    portWatch.stopTimer();
    midiOutput.reset();
    outputIdentifier.clear();
    closeInput();

    const juce::ScopedLock sl (receivedLock);
    received.clear();
}

void FirmwareUpdate::closeInput()
{
    // Stopped before it is deleted: a callback in progress ends first.
    if (midiInput != nullptr)
    {
        midiInput->stop();
        midiInput.reset();
    }

    inputIdentifier.clear();
}

void FirmwareUpdate::reset()
{
    carryOut (session.cancel(), Trigger::step);
    nameBeforeReply.clear();
    progress = 0.0;
    closePorts();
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
            outputIdentifier = midiOutput != nullptr ? output->identifier : juce::String();
        }

        if (const auto* input = firstNamed (inputs, entry))
        {
            closeInput();
            midiInput = ports.openInput (input->identifier, *this);

            if (midiInput != nullptr)
            {
                inputIdentifier = input->identifier;
                midiInput->start();
            }
        }
    }
}

void FirmwareUpdate::startUpdate (const LoadedFirmware& image)
{
    const auto& header = image.check().header;
    post (commandShowProgress);

    // The bytes as the owner read and checked them, sent as they are; a payload over the
    // ceiling was never read, and the session refuses it by its length.
    const auto actions = session.start (image.startRequest());
    deviceNames = toStringArray (session.deviceNames());

    if (session.isUnderWay()) // one name: its port name
        nameBeforeReply = deviceNames.size() == 1 ? deviceNames[0] : deviceNameText (header);

    // Ports opened for another image's names (the panel's scan just before) must not carry this one.
    closePorts();
    carryOut (actions, Trigger::start);
}

void FirmwareUpdate::beginUpdate (const LoadedFirmware& image)
{
    reset();
    // The log has always shown this first scan of an Update; it still has the previous
    // image's names (reset keeps them), so startUpdate closes what it opened and scans again.
    scanAndSetMidiDevice();
    startUpdate (image);
}

void FirmwareUpdate::sendStart()
{
    judgeReceived();
    proceedWith (session.state() == stateHandshake);
}

void FirmwareUpdate::sendNextPacket()
{
    judgeReceived();
    proceedWith (session.state() == stateStart || session.state() == stateData);
}

void FirmwareUpdate::sendEnd()
{
    judgeReceived();
    proceedWith (session.state() != stateHandshake
                 && (juce::uint32) session.packetIndex() >= session.packetCount());
}

void FirmwareUpdate::proceedWith (bool stepIsDue)
{
    // The session sends only what it asked for; a step of another kind, or a late one, does nothing.
    if (stepIsDue)
        carryOut (session.proceed(), Trigger::step);
}

//==============================================================================
void FirmwareUpdate::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto* bytes = message.getRawData();
    const auto size = (size_t) message.getRawDataSize();

    // Clock and Active Sensing stream all the time and change nothing: they are not
    // handed over to the message thread at all.
    if (! sysex::isDeviceMessage ({ bytes, size }))
        return;

    // Kept as plain bytes: what the session reads, and no framework message is reassigned in the queue.
    Bytes copy (bytes, bytes + size);

    {
        const juce::ScopedLock sl (receivedLock);
        received.push_back (std::move (copy));
    }

    triggerAsyncUpdate();
}

void FirmwareUpdate::handleAsyncUpdate()
{
    judgeReceived();
}

void FirmwareUpdate::judgeReceived()
{
    for (;;)
    {
        Bytes message;

        {
            const juce::ScopedLock sl (receivedLock);

            if (received.empty())
                return;

            message.swap (received.front());
            received.pop_front();
        }

        carryOut (session.deviceMessage (message.data(), message.size()), Trigger::deviceMessage);
    }
}

void FirmwareUpdate::timerCallback()
{
    judgeReceived(); // a reply that came before the time-out is judged first
    carryOut (session.timerExpired(), Trigger::timer);
}

void FirmwareUpdate::checkPortsListed()
{
    auto listed = [] (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& identifier)
    {
        return identifier.isEmpty()
            || std::any_of (list.begin(), list.end(), [&] (const auto& info) { return info.identifier == identifier; });
    };

    // The system drops an unplugged device's ports from its lists at once, while its
    // silence would take every retry's time-out to tell.
    if (listed (ports.getOutputs(), outputIdentifier) && listed (ports.getInputs(), inputIdentifier))
        return;

    judgeReceived(); // what the device said before it left is judged first
    carryOut (session.deviceLeft(), Trigger::portWatch);
}

//==============================================================================
void FirmwareUpdate::carryOut (const SessionActions& actions, Trigger trigger)
{
    for (const auto& action : actions)
    {
        switch (action.type)
        {
            case SessionAction::Type::send:      send (action); break;
            case SessionAction::Type::armTimer:
                startTimer (action.milliseconds);

                // Only while a device is being spoken to: a stray message after the result arms the time-out too.
                if (session.state() != stateIdle && session.state() != stateFindingDevice
                    && portWatchInterval > 0 && ! portWatch.isTimerRunning())
                    portWatch.startTimer (portWatchInterval);
                break;

            case SessionAction::Type::stopTimer:
                stopTimer();
                portWatch.stopTimer();
                break;

            case SessionAction::Type::rescanPorts:
                scanAndSetMidiDevice();
                carryOut (session.portsScanned (midiOutput != nullptr, midiInput != nullptr), trigger);
                break;

            case SessionAction::Type::askToProceed:
                postStep (session.state() == stateHandshake ? commandSendStart : commandSendNextPacket);
                break;

            case SessionAction::Type::progress:
                progress = (double) action.done / (double) action.total;
                break;

            case SessionAction::Type::result:
                report (action.result, trigger);
                break;
        }
    }
}

void FirmwareUpdate::report (const UpdateResult& result, Trigger trigger)
{
    if (result.cause == UpdateCause::cancelled)
        return; // the owner's own reset: it expects no result

    if (result.outcome == UpdateOutcome::deviceNotFound)
    {
        post (commandDeviceNotFound); // the ports found stay open until the next reset
        return;
    }

    const auto command = result.outcome == UpdateOutcome::success ? commandUpdateSucceeded
                       : result.outcome == UpdateOutcome::timeout ? commandUpdateTimeout
                                                                  : commandUpdateError;

    if (trigger != Trigger::deviceMessage)
    {
        // Decided here, on the message thread: the transfer is cleared and the ports close
        // now, then the result; no reset is asked for.
        progress = 0.0;
        closePorts();
        post (command);
        return;
    }

    // Judged from a device message: the owner's reset closes the ports. The order is each
    // phase's own, as the owners have always received it: a handshake or end result comes
    // first and the reset follows while it is shown; in the start or data phase the reset
    // comes first, so the ports are closed before the error.
    if (result.phase == UpdatePhase::start || result.phase == UpdatePhase::data)
    {
        postStep (commandReset);
        post (command);
    }
    else
    {
        post (command);
        postStep (commandReset);
    }
}

void FirmwareUpdate::send (const SessionAction& action)
{
    const juce::MidiMessage message (action.bytes.data(), (int) action.bytes.size());

    if (action.message == SessionAction::Message::data)
    {
        juce::Logger::writeToLog ("Send Data, index: " + juce::String (action.packetIndex));
        juce::Logger::writeToLog (message.getDescription());
    }

    if (midiOutput != nullptr)
    {
        midiOutput->sendMessageNow (message);

        // A paced write holds the message thread for seconds before the device has the
        // whole message and can answer; its silence is counted from the end of the write,
        // or a long packet over a slow cable would time out while still being written and
        // be sent again, in vain. A message sent at once leaves the countdown as it is.
        if (midiOutput->lastMessageWasPaced() && isTimerRunning())
            startTimer (getTimerInterval());
    }
}

//==============================================================================
TransferState FirmwareUpdate::getState() const
{
    return session.state() == stateFindingDevice ? stateIdle : session.state();
}

juce::uint16 FirmwareUpdate::getPacketSize() const       { return session.packetSize(); }
juce::uint32 FirmwareUpdate::getPacketCount() const      { return session.packetCount(); }
juce::int32 FirmwareUpdate::getPacketIndex() const       { return session.packetIndex(); }
juce::int32 FirmwareUpdate::getDataRetries() const       { return session.dataRetries(); }
juce::int32 FirmwareUpdate::getHandshakeRetries() const  { return session.handshakeRetries(); }
juce::uint32 FirmwareUpdate::getPayloadLength() const    { return session.payloadLength(); }

juce::String FirmwareUpdate::getDeviceName() const
{
    if (! session.hasHandshakeReply())
        return nameBeforeReply;

    const auto& name = session.reportedDeviceName();
    return juce::String::createStringFromData (name.data(), (int) name.size());
}
