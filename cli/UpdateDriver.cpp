// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/UpdateDriver.h"

namespace
{
constexpr int interruptPollMs = 20;
constexpr juce::uint32 messageLoopProbeMs = 3000;

/** Whether a message posted to the message loop is handled. Where the framework
    cannot make its hidden message window (Windows without a desktop, Wine without a
    display) nothing posted ever runs: no time-out and no retry would ever come. */
bool messageLoopRuns()
{
    struct Probe : juce::Timer
    {
        bool fired = false;
        void timerCallback() override { fired = true; stopTimer(); }
    } timer;

    auto handled = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    timer.startTimer (1); // the time-outs run on timers
    const auto deadline = juce::Time::getMillisecondCounter() + messageLoopProbeMs;

    while (! (*handled && timer.fired) && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);

    timer.stopTimer();
    return *handled && timer.fired;
}
} // namespace

UpdateDriver::UpdateDriver (MidiPorts& ports, Reporter& reporterToUse, const std::atomic<bool>& interrupt)
    : systemPorts (ports), reporter (reporterToUse), interruptRequested (interrupt)
{
}

UpdateDriver::~UpdateDriver()
{
    stopTimer();
    engine.reset();
}

ExitCode UpdateDriver::run (const juce::File& image, const juce::String& deviceName)
{
    const auto check = checkFirmware (image);

    if (check.verdict != FirmwareVerdict::valid)
    {
        finish (exitInvalidImage, "invalid image (" + verdictText (check.verdict) + "): " + image.getFullPathName());
        return result;
    }

    if (! messageLoopRuns())
    {
        finish (exitUpdateError, "Update error (the program's message loop cannot run here: on Windows it needs a "
                                 "desktop, under Wine an X display); nothing was sent");
        return result;
    }

    auto wanted = devicePortNames (deviceNameText (check.header));
    MidiPorts* ports = &systemPorts;

    if (deviceName.isNotEmpty())
    {
        chosenPorts = std::make_unique<ChosenDevicePorts> (systemPorts, devicePortName (deviceName), wanted[0]);
        ports = chosenPorts.get();
        wanted = { devicePortName (deviceName) };
    }

    wantedPorts = wanted;
    DevicePorts found;
    found.wanted = wanted;
    const auto outputs = portNames (systemPorts.getOutputs());
    const auto inputs = portNames (systemPorts.getInputs());

    for (const auto& name : wanted)
    {
        if (outputs.contains (name)) found.outputsFound.add (name);
        if (inputs.contains (name))  found.inputsFound.add (name);
    }

    reporter.devicePortsFound (found);

    engine = std::make_unique<FirmwareUpdate> (static_cast<TransferOwner*> (this), *ports);
    finished = false;
    startTimer (interruptPollMs);

    if (! stoppedByInterrupt())
    {
        // As the panel does when Update is pressed (a new engine starts reset).
        engine->scanAndSetMidiDevice();
        engine->startUpdate (image);
    }

    while (! finished)
        juce::dispatchNextMessageOnSystemQueue (false);

    stopTimer();
    engine.reset(); // closes whatever is still open; nothing more is sent
    chosenPorts.reset();
    return result;
}

void UpdateDriver::handleTransferCommand (TransferCommand command)
{
    if (finished)
        return; // the engine was reset with the result; later steps are stale

    // Checked before every step: once Ctrl-C is seen, nothing more goes to the device.
    if (stoppedByInterrupt())
        return;

    switch (command)
    {
        case commandShowProgress:    break;
        case commandSendStart:       sendStart(); break;

        case commandSendNextPacket:
            reportProgress();

            if (! stoppedByInterrupt()) // again: reporting may have taken a while
                engine->sendNextPacket();
            break;

        case commandReset:           engine->reset(); break;
        case commandUpdateSucceeded: finish (exitSuccess, resultText (UpdateOutcome::success)); break;
        case commandUpdateError:     finish (exitUpdateError, resultText (UpdateOutcome::error)); break;
        case commandUpdateTimeout:   finish (exitUpdateTimeout, resultText (UpdateOutcome::timeout)); break;
        case commandDeviceNotFound:
            finish (exitDeviceNotFound, juce::String (resultText (UpdateOutcome::deviceNotFound))
                                            + " (ports looked for: " + wantedPorts.joinIntoString (", ") + ")");
            break;
    }
}

void UpdateDriver::sendStart()
{
    engine->sendStart();

    if (engine->getState() != stateStart)
        return; // refused: the engine posts the error itself

    start.packetSize = engine->getPacketSize();
    start.packets = engine->getPacketCount();
    start.payloadLength = engine->getPayloadLength();
    startedAt = juce::Time::getMillisecondCounterHiRes();
    reporter.transferStarted (start);
}

void UpdateDriver::reportProgress()
{
    TransferProgress progress;
    progress.packets = start.packets;
    progress.packetsDone = juce::jmin ((juce::uint32) juce::jmax (0, engine->getPacketIndex()), start.packets);
    progress.bytes = start.payloadLength;
    progress.bytesDone = juce::jmin (progress.bytes, (juce::uint64) progress.packetsDone * (juce::uint64) start.packetSize);
    progress.seconds = (juce::Time::getMillisecondCounterHiRes() - startedAt) / 1000.0;
    reporter.transferProgressed (progress);
}

void UpdateDriver::timerCallback()
{
    if (! finished)
        stoppedByInterrupt();
}

bool UpdateDriver::stoppedByInterrupt()
{
    if (! interruptRequested)
        return false;

    finish (exitInterrupted, "Interrupted: the update was stopped before it finished");
    return true;
}

void UpdateDriver::finish (ExitCode code, const juce::String& message)
{
    // Ports closed first: whatever is reported, the device hears nothing more.
    if (engine != nullptr)
        engine->reset();

    finished = true;
    result = code;
    reporter.finished (code, message);
}
