// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/UpdateDriver.h"


namespace
{
// How often the stop flag is looked at while the engine waits for a reply and asks for no step.
constexpr int interruptPollMs = 20;

// The longest wait when nothing runs. A working loop ends the probe as soon as both signs have
// come.
constexpr juce::uint32 messageLoopProbeMs = 3000;

/** Whether a message posted to the message loop is handled. Where the framework
    cannot make its hidden message window (Windows without a desktop, Wine without a
    display) nothing posted ever runs: no time-out and no retry would ever come. */
bool messageLoopRuns()
{
    // A timer that fires once. Posted messages and timers are both tested, since the update needs
    // both.
    struct Probe : juce::Timer
    {
        bool fired = false;
        void timerCallback() override { fired = true; stopTimer(); }
    } timer;

    // Shared with the posted lambda, which may still run after this function has given up and
    // returned; a plain local would be gone by then.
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

UpdateDriver::UpdateDriver (MidiPorts& ports, Reporter& reporterToUse, const std::atomic<int>& stop, Transcript& t)
    : systemPorts (ports), reporter (reporterToUse), stopRequested (stop), transcript (t),
      transcribedPorts (ports, transcript)
{
}

UpdateDriver::~UpdateDriver()
{
    // The timer goes first, so that no callback runs while the rest is taken down.
    stopTimer();
    engine.reset();
}

ExitCode UpdateDriver::run (const juce::File& image, const juce::String& deviceName)
{
    UpdateRequest r;
    r.image = image;
    r.device = deviceName;
    return run (r);
}

// begin() either finishes at once, and the loop is skipped, or leaves the engine running on the
// message loop. Each dispatch waits for a message; the 20 ms timer keeps them coming, so a stop
// request is seen even while the device is silent. The loop ends when finish() sets finished.
ExitCode UpdateDriver::run (const UpdateRequest& toDo)
{
    begin (toDo);

    while (! finished)
        juce::dispatchNextMessageOnSystemQueue (false);

    end();
    return result;
}

// The engine was given *chosenPorts and so must go before it. This is also where the engine is
// destroyed after a result, because finish() merely resets it.
void UpdateDriver::end()
{
    stopTimer();
    engine.reset(); // closes whatever is still open; nothing more is sent
    chosenPorts.reset();
}

void UpdateDriver::begin (const UpdateRequest& toDo)
{
    request = toDo;
    finished = false;
    const auto check = UpdatePreflight::of (request, systemPorts, reporter, transcript, stopRequested);

    if (check.refusal.has_value())
    {
        finish (check.refusal->code, check.refusal->message, check.refusal->reason);
        return;
    }

    beginOn (request, check, check.devices.isEmpty() ? DeviceEndpoint() : check.devices[0]);
}

void UpdateDriver::beginOn (const UpdateRequest& toDo, const UpdatePreflight& check, const DeviceEndpoint& device)
{
    request = toDo;
    finished = false;
    imagePorts = check.imagePorts;
    wantedPorts = request.all ? juce::StringArray (device.name()) : check.wantedPorts;

    if (! request.all && device.complete())
        transcript.chooseDevice (device.output); // (--all marks each device's lines itself)

    if (request.all)
        reporter.devicePortsFound (check.found ({ device }));

    if (request.dryRun)
    {
        if (device.complete())
            finish (exitSuccess, "Dry run: the image is valid and the device is at " + device.describe()
                                 + ", input " + juce::String (device.input) + "; nothing was sent");
        else
            finish (exitDeviceNotFound, UpdatePreflight::notFoundText (wantedPorts) + "; nothing was sent",
                    FailureReason::check (UpdateCause::notFound));

        return;
    }

    if (! messageLoopRuns())
    {
        finish (exitUpdateError, juce::String (resultText (UpdateOutcome::error))
                                 + " (the program's message loop cannot run here: on Windows it needs a "
                                   "desktop, under Wine an X display); nothing was sent",
                FailureReason::check (CheckCause::noMessageLoop));
        return;
    }

    // The engine looks for the image's names: the chosen device goes by one of them.
    const auto plainName = DeviceChoice::withoutNumbering (device.name());
    const auto presentAs = imagePorts.contains (device.name()) ? device.name()
                         : imagePorts.contains (plainName)     ? plainName : imagePorts[0];
    chosenOutput = device.complete() ? device.outputInfo.identifier : juce::String();
    chosenPorts = std::make_unique<ChosenDevicePorts> (transcribedPorts, chosenOutput,
                                                       device.complete() ? device.inputInfo.identifier : juce::String(), presentAs);

    engine = std::make_unique<FirmwareUpdate> (static_cast<TransferOwner*> (this), *chosenPorts);
    startTimer (interruptPollMs);

    if (! stoppedBySignal())
        engine->beginUpdate (check.image); // as the panel does when Update is pressed: the bytes checked
}

void UpdateDriver::handleTransferCommand (TransferCommand command)
{
    if (finished)
        return; // the engine was reset with the result; later steps are stale

    // Checked before every step: once a signal is seen, nothing more goes to the device.
    if (stoppedBySignal())
        return;

    switch (command)
    {
        case commandShowProgress:
        case commandSendStart:
        case commandSendNextPacket:
        case commandReset:           break; // steps: the engine takes them, asking mayTakeStep first
        case commandUpdateSucceeded: finish (exitCodeOf (command), resultText (UpdateOutcome::success)); break;
        case commandUpdateError:
        case commandUpdateTimeout:
        {
            const auto why = lastReason();

            if (command == commandUpdateTimeout && why.phase.has_value())
                transcript.note ("time-out: no reply to " + juce::String (stepText (*why.phase, why.packet.value_or (0), why.packets.value_or (0)))
                                 + " within " + juce::String (FirmwareUpdate::timeoutMs) + " ms");

            finish (exitCodeOf (command), juce::String (resultText (command == commandUpdateError ? UpdateOutcome::error
                                                                                                  : UpdateOutcome::timeout))
                                          + ": " + why.text(), why);
            break;
        }

        case commandDeviceNotFound:
            finish (exitCodeOf (command), UpdatePreflight::notFoundText (wantedPorts), FailureReason::check (UpdateCause::notFound));
            break;
    }
}

// Meant for the commands that end an update. The steps are listed by name and there is no default,
// so a compiler that checks switches can point out a command added later.
ExitCode UpdateDriver::exitCodeOf (TransferCommand result)
{
    switch (result)
    {
        case commandUpdateError:     return exitUpdateError;
        case commandUpdateTimeout:   return exitUpdateTimeout;
        case commandDeviceNotFound:  return exitDeviceNotFound;
        case commandUpdateSucceeded:
        case commandShowProgress:
        case commandSendStart:
        case commandSendNextPacket:
        case commandReset:           break;
    }

    return exitSuccess;
}

bool UpdateDriver::deviceIsTheImages()
{
    const auto named = engine->getDeviceName();
    transcript.note ("handshake: the device names itself \"" + named + "\", packets of "
                     + juce::String (engine->getPacketSize()) + " bytes");

    if (imagePorts.contains (devicePortName (named)))
        return true;

    const auto what = "the device names itself \"" + named + "\", which is none of the image's devices ("
                    + imagePorts.joinIntoString (", ") + ")";
    const auto chosenByHand = request.device.isNotEmpty() || (request.port.isNotEmpty() && ! request.all);

    if (chosenByHand && ! request.forceDevice)
    {
        finish (exitWrongDevice, "Wrong device: " + what + "; nothing was written (--force-device sends it anyway)",
                FailureReason::check (CheckCause::wrongDevice, UpdatePhase::handshake));
        return false;
    }

    reporter.warned (what);
    return true;
}

bool UpdateDriver::mayTakeStep (TransferCommand step)
{
    // Checked before every step: once a signal is seen, nothing more goes to the device.
    if (finished || stoppedBySignal())
        return false;

    if (step == commandSendStart)
        return deviceIsTheImages();

    if (step == commandSendNextPacket)
    {
        reportProgress();

        if (stoppedBySignal()) // again: reporting may have taken a while
            return false;

    }

    return true;
}

void UpdateDriver::stepTaken (TransferCommand step)
{
    if (step != commandSendStart || engine->getState() != stateStart)
        return; // refused: the engine posts the error itself

    start.packetSize = engine->getPacketSize();
    start.packets = engine->getPacketCount();
    start.payloadLength = engine->getPayloadLength();
    startedAt = juce::Time::getMillisecondCounterHiRes();
    transcript.note ("start: " + juce::String (start.payloadLength) + " bytes in " + juce::String (start.packets)
                     + " packets of " + juce::String (start.packetSize) + " bytes");
    reporter.transferStarted (start);
}

void UpdateDriver::reportProgress()
{
    // Acknowledged packets only: the packet about to be sent is not done.
    TransferProgress progress;
    progress.packets = start.packets;
    // Held between 0 and the packet count: a negative index would turn into a huge number when
    // made unsigned.
    progress.packetsDone = juce::jmin ((juce::uint32) juce::jmax (0, engine->getPacketIndex()), start.packets);
    progress.bytes = start.payloadLength;
    // The last packet may be partly filled, so the product can exceed the payload: 1000 bytes in
    // packets of 256 give 768 after three, and after four 1000, not 1024. Both factors are widened
    // before multiplying, so the product cannot overflow 32 bits.
    progress.bytesDone = juce::jmin (progress.bytes, (juce::uint64) progress.packetsDone * (juce::uint64) start.packetSize);
    progress.seconds = (juce::Time::getMillisecondCounterHiRes() - startedAt) / 1000.0;
    reporter.transferProgressed (progress);
}

// Catches a stop request between steps, such as during the wait for a reply. The return value is
// not needed, since stoppedBySignal() ends the update itself.
void UpdateDriver::timerCallback()
{
    if (! finished)
        stoppedBySignal();
}

bool UpdateDriver::stoppedBySignal()
{
    const auto code = stopRequested.load();

    if (code == 0)
        return false;

    // Reset first: nothing more goes out, and the engine's result says where it stopped.
    std::optional<FailureReason> why;

    if (engine != nullptr)
    {
        engine->reset();

        if (const auto last = engine->getLastResult(); last.has_value() && last->cause == UpdateCause::cancelled)
            why = FailureReason::of (*last, start.packets);
    }

    finish ((ExitCode) code, stopMessage ((ExitCode) code, why.has_value() ? why->text() : juce::String()), why);
    return true;
}

FailureReason UpdateDriver::lastReason() const
{
    const auto last = engine->getLastResult();
    auto why = FailureReason::of (last.value_or (UpdateResult {}), start.packets);

    // The engine learns that a port went only when it scans again; the list tells at once.
    // Asked only when the device stopped answering: listing the ports asks the system.
    const auto unanswered = why.cause == FailureCause (UpdateCause::silent) || why.cause == FailureCause (UpdateCause::retriesExhausted);
    const auto stillListed = [this]
    {
        const auto outputs = systemPorts.getOutputs();
        return std::any_of (outputs.begin(), outputs.end(),
                            [this] (const juce::MidiDeviceInfo& info) { return info.identifier == chosenOutput; });
    };

    if (unanswered && ! stillListed())
        why.cause = UpdateCause::deviceGone;

    return why;
}

void UpdateDriver::finish (ExitCode code, const juce::String& message, std::optional<FailureReason> why)
{
    reason = std::move (why);

    if (reason.has_value())
        reporter.failedBecause (*reason);

    // Ports closed first: whatever is reported, the device hears nothing more.
    if (engine != nullptr)
        engine->reset();

    finished = true;
    result = code;
    resultMessage = message;
    transcript.note (resultLine (code, reason, message));
    reporter.finished (code, message);
}
