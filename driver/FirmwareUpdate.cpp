// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/FirmwareUpdate.h"

#include "driver/FirmwareImage.h"
#include "core/DeviceNames.h"

#include <algorithm>

namespace
{
constexpr const char* scanLogLine = "scanAndSetMidiDevice";

std::vector<std::string> namesOf (const juce::Array<juce::MidiDeviceInfo>& list)
{
    std::vector<std::string> names;

    for (const auto& info : list)
        names.push_back (info.name.toStdString());

    return names;
}

int positionOf (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& identifier)
{
    if (identifier.isEmpty())
        return -1;

    for (int i = 0; i < list.size(); ++i)
        if (list.getReference (i).identifier == identifier)
            return i;

    return -1;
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

//==============================================================================
void FirmwareUpdate::post (TransferCommand command)
{
    if (owner != nullptr)
        owner->postTransferCommand (command);
}

void FirmwareUpdate::step (TransferCommand command)
{
    post (command);

    // Taken in this call, right after the owner was told: a reply becomes the next message
    // with no trip through the owner's queue.
    if (owner == nullptr || owner->mayTakeStep (command))
        takeStep (command);
}

void FirmwareUpdate::takeStep (TransferCommand command)
{
    if (command == commandReset)
    {
        endTransfer();
        clearProgressLater();
        return;
    }

    // A message that arrived meanwhile is judged first: a second reply ends the update
    // before anything more is sent.
    judgeReceived();

    if (isDue (command))
        carryOut (session.proceed(), Trigger::step);
}

bool FirmwareUpdate::isDue (TransferCommand command) const
{
    // The session sends only what it asked for; a step of another kind does nothing.
    const auto state = session.state();
    return command == commandSendStart ? state == stateHandshake
                                       : command == commandSendNextPacket && (state == stateStart || state == stateData);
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
    endTransfer();
    progress = 0.0;
}

void FirmwareUpdate::clearProgressLater()
{
    // Behind the result the owner is about to see: the bar it hides shows where the update
    // ended, not an empty one. A later update's progress is its own.
    juce::MessageManager::callAsync ([self = juce::WeakReference<FirmwareUpdate> (this), updateNumber = updatesBegun]
    {
        if (self != nullptr && self->updatesBegun == updateNumber)
            self->progress = 0.0;
    });
}

void FirmwareUpdate::endTransfer()
{
    carryOut (session.cancel(), Trigger::step);
    nameBeforeReply.clear();
    closePorts();
}

void FirmwareUpdate::scanAndSetMidiDevice()
{
    juce::Logger::writeToLog (scanLogLine);

    // Each port is opened by the identifier listed with its name, so a port plugged in
    // or removed meanwhile cannot put another device in its place; one gone is absent.
    const auto outputs = ports.getOutputs();
    const auto inputs = ports.getInputs();
    const auto device = chosenDevice.has_value()
                            ? device_names::DevicePorts { positionOf (outputs, chosenDevice->output), positionOf (inputs, chosenDevice->input) }
                            : device_names::firstDeviceOf (namesOf (outputs), namesOf (inputs), session.deviceNames());

    if (device.output >= 0)
    {
        const auto& output = outputs.getReference (device.output);
        midiOutput.reset();
        midiOutput = ports.openOutput (output.identifier);
        outputIdentifier = midiOutput != nullptr ? output.identifier : juce::String();
    }

    if (device.input >= 0)
    {
        const auto& input = inputs.getReference (device.input);
        closeInput();
        midiInput = ports.openInput (input.identifier, *this);

        if (midiInput != nullptr)
        {
            inputIdentifier = input.identifier;
            midiInput->start();
        }
    }
}

void FirmwareUpdate::startUpdate (const LoadedFirmware& image, std::optional<DevicePortIdentifiers> device, OtherDevice otherDevice)
{
    reset();
    chosenDevice = std::move (device);
    // The log shows a port search as Update is pressed, then the image's own; the ports
    // that first one would open are for names this image may not carry, so it opens none.
    juce::Logger::writeToLog (scanLogLine);

    ++updatesBegun;
    const auto& header = image.check().header;
    post (commandShowProgress);

    // The bytes as the owner read and checked them, sent as they are; a payload over the
    // ceiling was never read, and the session refuses it by its length.
    auto request = image.startRequest();
    request.otherDevice = otherDevice;

    const auto actions = session.start (std::move (request));
    const auto& portNames = session.deviceNames();

    if (session.isUnderWay()) // one name: its port name
        nameBeforeReply = portNames.size() == 1 ? juce::String::fromUTF8 (portNames[0].data(), (int) portNames[0].size())
                                                : deviceNameText (header);

    // Ports opened for another image's names (the panel's scan just before) must not carry this one.
    closePorts();
    carryOut (actions, Trigger::start);
}

void FirmwareUpdate::beginUpdate (const LoadedFirmware& image, OtherDevice otherDevice)
{
    startUpdate (image, std::nullopt, otherDevice);
}

void FirmwareUpdate::beginUpdate (const LoadedFirmware& image, const DevicePortIdentifiers& device, OtherDevice otherDevice)
{
    startUpdate (image, device, otherDevice);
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
    // One message a hop: one that comes while this one's step goes out is judged in a hop
    // of its own, after the owner has seen the commands posted before it.
    if (judgeNextReceived())
        triggerAsyncUpdate();
}

void FirmwareUpdate::judgeReceived()
{
    while (judgeNextReceived()) {}
}

bool FirmwareUpdate::judgeNextReceived()
{
    Bytes message;

    {
        const juce::ScopedLock sl (receivedLock);

        if (received.empty())
            return false;

        message.swap (received.front());
        received.pop_front();
    }

    carryOut (session.deviceMessage (message.data(), message.size()), Trigger::deviceMessage);

    const juce::ScopedLock sl (receivedLock);
    return ! received.empty();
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

    // What the device said before the watch looked is judged first, in the order it came,
    // as before any other event; a reply still on its way is given its time by the session.
    judgeReceived();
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
                step (session.state() == stateHandshake ? commandSendStart : commandSendNextPacket);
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
        postResult (result); // the ports found stay open until the next reset
        return;
    }

    if (trigger != Trigger::deviceMessage)
    {
        // The transfer is cleared and the ports close now, then the result; no reset is asked for.
        progress = 0.0;
        closePorts();
        postResult (result);
        return;
    }

    // Judged from a device message, the result comes with a reset, in each phase's own
    // order: a handshake or end result first and the reset while it is shown; in the
    // start or data phase the reset first, so the ports are closed before the error.
    if (result.phase == UpdatePhase::start || result.phase == UpdatePhase::data)
    {
        step (commandReset);
        postResult (result);
    }
    else
    {
        postResult (result);
        step (commandReset);
    }
}

void FirmwareUpdate::postResult (const UpdateResult& result)
{
    if (owner != nullptr)
        owner->postTransferResult (result);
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
juce::String FirmwareUpdate::getDeviceName() const
{
    if (! session.hasHandshakeReply())
        return nameBeforeReply;

    const auto& name = session.reportedDeviceName();
    return juce::String::fromUTF8 (name.data(), (int) name.size());
}
