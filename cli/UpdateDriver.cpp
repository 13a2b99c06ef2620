// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/UpdateDriver.h"

#include "cli/ImageReport.h"

namespace
{
// How often the stop flag is looked at while the engine waits for a reply and asks for no step.
constexpr int interruptPollMs = 20;

// A negative input index marks a device without an input; it is named as such, so that an
// incomplete device stands out in the list.
juce::StringArray describeAll (const juce::Array<DeviceEndpoint>& devices)
{
    juce::StringArray text;

    for (const auto& d : devices)
        text.add (d.describe() + (d.input >= 0 ? ", input " + juce::String (d.input) : juce::String (", no input")));

    return text;
}

/** The message a phase ends on, as the lines name it; "the image" before anything is sent. */
juce::String stepText (const juce::String& phase, int packet, juce::uint32 packets)
{
    if (phase == "handshake") return "the handshake request";
    if (phase == "data")      return "data packet " + juce::String (packet) + " of " + juce::String (packets);
    if (phase == "start" || phase == "end") return "the " + phase + " message";
    return "the image";
}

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

// The ports are kept in two forms: systemPorts for listing them, and transcribedPorts for the
// engine, so that what it opens, sends and receives reaches the transcript.
UpdateDriver::UpdateDriver (MidiPorts& ports, Reporter& reporterToUse, const std::atomic<int>& stop, Transcript& t)
    : systemPorts (ports), reporter (reporterToUse), stopRequested (stop), transcript (t),
      transcribedPorts (ports, t)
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

// Checks run from the cheapest to those that touch the device: image, hash, ports, number of
// matches, dry run, message loop. Each early return comes after finish(), so a caller waiting for
// finished does not wait for ever. Nothing is sent before beginUpdate at the end.
void UpdateDriver::begin (const UpdateRequest& toDo)
{
    request = toDo;
    finished = false;
    transcript.note ("update " + request.image.getFullPathName()
                     + (request.device.isNotEmpty() ? " --device \"" + request.device + "\"" : juce::String())
                     + (request.port.isNotEmpty() ? " --port \"" + request.port + "\"" : juce::String())
                     + (request.dryRun ? " --dry-run" : "") + (request.forceDevice ? " --force-device" : ""));
    // A report the caller already holds is used as it is; otherwise the image is read and checked
    // here.
    const auto report = request.checked.has_value() ? *request.checked : ImageReport::of (request.image);

    if (! report.usable())
    {
        // The -1 means that no packet is concerned. An image over the ceiling gets a cause of its
        // own, though its exit code is that of an invalid image.
        const FailureReason why { phaseName (UpdatePhase::beforeStart), -1, 0, 0,
                                  report.overCeiling.isNotEmpty() ? causeName (UpdateCause::payloadOverCeiling) : "invalid-image" };
        finish (exitInvalidImage, report.problem(), &why);
        return;
    }

    const auto& header = report.check.header;
    reporter.imageChosen ({ request.image, header, report.check.fileSize, report.sha256 });
    transcript.note ("image: " + deviceNameText (header) + " " + firmwareVersionText (header) + ", payload "
                     + juce::String (header.payloadLength) + " bytes, file " + juce::String (report.check.fileSize)
                     + " bytes, SHA-256 " + report.sha256);

    // An empty text means there is nothing to object to. Compared before the ports are listed, so
    // a wrong file ends the update whether or not a device is connected.
    if (const auto mismatch = report.sha256Mismatch (request.expectedSha256); mismatch.isNotEmpty())
    {
        const FailureReason why { phaseName (UpdatePhase::beforeStart), -1, 0, 0, "sha256-mismatch" };
        finish (exitInvalidImage, mismatch, &why);
        return;
    }

    imagePorts = devicePortNames (deviceNameText (header));
    const auto outputs = systemPorts.getOutputs();
    const auto inputs = systemPorts.getInputs();
    juce::Array<DeviceEndpoint> devices;

    if (request.port.isNotEmpty())
    {
        devices = DeviceChoice::byPort (outputs, inputs, request.port);
        // A port given by position is replaced by the name of the device found there, so that the
        // lines below speak of a name and not a number. If nothing is found, the request stays as
        // it was typed.
        wantedPorts = { DeviceChoice::isPosition (request.port) && ! devices.isEmpty() ? devices[0].name() : request.port };
    }
    else
    {
        wantedPorts = request.portsByName (imagePorts);
        devices = DeviceChoice::matching (outputs, inputs, wantedPorts);
    }

    DevicePorts found;
    found.wanted = wantedPorts;
    found.devices = describeAll (devices);

    const auto outputNames = portNames (outputs);
    const auto inputNames = portNames (inputs);

    // Outputs and inputs are matched separately, so the reporter can say which half of a device is
    // missing.
    for (const auto& name : wantedPorts)
    {
        if (outputNames.contains (name)) found.outputsFound.add (name);
        if (inputNames.contains (name))  found.inputsFound.add (name);
    }

    reporter.devicePortsFound (found);
    transcript.note ("scan: outputs [" + outputNames.joinIntoString (", ") + "], inputs ["
                     + inputNames.joinIntoString (", ") + "]; looked for " + wantedPorts.joinIntoString (", ")
                     + "; " + (devices.isEmpty() ? juce::String ("no device") : found.devices.joinIntoString ("; ")));

    // No device is picked by guesswork: with two matches the update ends here. This comes before
    // the dry run, which therefore fails in the same way.
    if (devices.size() > 1)
    {
        const FailureReason why { phaseName (UpdatePhase::beforeStart), -1, 0, 0, "several-devices" };
        finish (exitSeveralDevices, juce::String (devices.size()) + " devices match (" + found.devices.joinIntoString ("; ")
                                    + "): choose one with --port, or all with --all", &why);
        return;
    }

    // May be an empty endpoint. A dry run reports that below; a real run goes on with empty
    // identifiers, and the result comes back as commandDeviceNotFound.
    const auto device = devices.isEmpty() ? DeviceEndpoint() : devices[0];

    if (request.dryRun)
    {
        if (device.complete())
            finish (exitSuccess, "Dry run: the image is valid and the device is at " + device.describe()
                                 + ", input " + juce::String (device.input) + "; nothing was sent");
        else
            finish (exitDeviceNotFound, notFoundText (wantedPorts) + "; nothing was sent");

        return;
    }

    if (! messageLoopRuns())
    {
        finish (exitUpdateError, juce::String (resultText (UpdateOutcome::error))
                                 + " (the program's message loop cannot run here: on Windows it needs a "
                                   "desktop, under Wine an X display); nothing was sent");
        return;
    }

    // The engine looks for the image's names: the chosen device goes by one of them.
    const auto plainName = DeviceChoice::withoutNumbering (device.name());
    // First the device's own name, then the name without its numbering, and failing both the
    // image's first name. The last case lets a port chosen by hand under a foreign name be found
    // by the engine at all.
    const auto presentAs = imagePorts.contains (device.name()) ? device.name()
                         : imagePorts.contains (plainName)     ? plainName : imagePorts[0];
    // Kept after the ports are set up: lastReason() looks for this identifier to tell a silent
    // device from one that is gone.
    chosenOutput = device.complete() ? device.outputInfo.identifier : juce::String();
    chosenPorts = std::make_unique<ChosenDevicePorts> (transcribedPorts, chosenOutput,
                                                       device.complete() ? device.inputInfo.identifier : juce::String(), presentAs);

    engine = std::make_unique<FirmwareUpdate> (static_cast<TransferOwner*> (this), *chosenPorts);
    startTimer (interruptPollMs);

    // A stop request may have come during the checks above; then the handshake is never sent.
    if (! stoppedBySignal())
    {
        // Set before the call, so that a result arriving while it runs is already put down to the
        // handshake.
        phase = UpdatePhase::handshake;
        engine->beginUpdate (request.image); // as the panel does when Update is pressed
    }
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
            // step() names the message last sent, from the phase and packet that mayTakeStep and
            // stepTaken keep up to date.
            if (command == commandUpdateTimeout)
                transcript.note ("time-out: no reply to " + step() + " within " + juce::String (FirmwareUpdate::timeoutMs) + " ms");

            // Must be read before finish(), which resets the engine that holds the last result.
            const auto why = lastReason();
            finish (exitCodeOf (command), juce::String (resultText (command == commandUpdateError ? UpdateOutcome::error
                                                                                                  : UpdateOutcome::timeout))
                                          + ": " + describe (why), &why);
            break;
        }

        case commandDeviceNotFound:
        {
            const FailureReason why { phaseName (UpdatePhase::beforeStart), -1, 0, 0, causeName (UpdateCause::notFound) };
            finish (exitCodeOf (command), notFoundText (wantedPorts), &why);
            break;
        }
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

juce::String UpdateDriver::notFoundText (const juce::StringArray& portsLookedFor)
{
    return juce::String (resultText (UpdateOutcome::deviceNotFound)) + " (ports looked for: " + portsLookedFor.joinIntoString (", ") + ")";
}

// Runs between the handshake reply and the start message, the first moment the device's own name
// is known and the last at which nothing has been written. When it returns false, finish() has
// already been called.
bool UpdateDriver::deviceIsTheImages()
{
    const auto named = engine->getDeviceName();
    transcript.note ("handshake: the device names itself \"" + named + "\", packets of "
                     + juce::String (engine->getPacketSize()) + " bytes");

    // The device's name is turned into a port name first, because imagePorts holds port names.
    if (imagePorts.contains (devicePortName (named)))
        return true;

    const auto what = "the device names itself \"" + named + "\", which is none of the image's devices ("
                    + imagePorts.joinIntoString (", ") + ")";
    // A port that was filled in for all devices does not count as chosen by hand. So --port with a
    // foreign device is refused unless forced, while a device found by its port name gets a
    // warning and goes on.
    const auto chosenByHand = request.device.isNotEmpty() || (request.port.isNotEmpty() && ! request.portFromAll);

    if (chosenByHand && ! request.forceDevice)
    {
        const FailureReason why { phaseName (UpdatePhase::handshake), -1, 0, 0, "wrong-device" };
        finish (exitWrongDevice, "Wrong device: " + what + "; nothing was written (--force-device sends it anyway)", &why);
        return false;
    }

    reporter.warned (what);
    return true;
}

// The engine asks here before it acts, and false holds the step back. By then the update is
// finished in every case, so the caller has no result of its own to report.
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

        // The index is that of the packet about to go, and equals the number already acknowledged.
        // With 20 packets, 19 is still data; 20 means that the end message is next, and packet
        // becomes -1.
        const auto index = engine->getPacketIndex();
        phase = (juce::uint32) index < start.packets ? UpdatePhase::data : UpdatePhase::end;
        packet = phase == UpdatePhase::data ? index : -1;
    }

    return true;
}

// Only the start step matters here: its figures are known once the engine has taken it.
void UpdateDriver::stepTaken (TransferCommand step)
{
    if (step != commandSendStart || engine->getState() != stateStart)
        return; // refused: the engine posts the error itself

    phase = UpdatePhase::start;
    // Copied once and used from here on by the progress and failure texts. The clock starts now,
    // so the handshake does not count towards the rate.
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

// More than a question: when a stop is requested it also finishes the update, with the flag's
// value as exit code. A second call would report a second result, which is why
// handleTransferCommand, mayTakeStep and timerCallback look at finished first.
bool UpdateDriver::stoppedBySignal()
{
    const auto code = stopRequested.load();

    if (code == 0)
        return false;

    finish ((ExitCode) code, stopMessage ((ExitCode) code));
    return true;
}

juce::String UpdateDriver::step() const
{
    return stepText (phaseName (phase), packet, start.packets);
}

FailureReason UpdateDriver::lastReason() const
{
    const auto last = engine->getLastResult();

    // Without a result from the engine, the driver's own record of phase and packet has to serve.
    if (! last)
        return { phaseName (phase), packet, start.packets, 0, "unknown" };

    // A packet number makes sense in the data phase alone; other phases get -1.
    FailureReason why { phaseName (last->phase), last->phase == UpdatePhase::data ? (int) last->packetIndex : -1,
                        start.packets, last->retries, causeName (last->cause) };

    // The engine learns that a port went only when it scans again; the list tells at once.
    // Asked only when the device stopped answering: listing the ports asks the system.
    const auto unanswered = last->cause == UpdateCause::silent || last->cause == UpdateCause::retriesExhausted;
    // Compared by identifier and not by name, so another device of the same name does not pass for
    // the chosen one.
    const auto stillListed = [this]
    {
        const auto outputs = systemPorts.getOutputs();
        return std::any_of (outputs.begin(), outputs.end(),
                            [this] (const juce::MidiDeviceInfo& info) { return info.identifier == chosenOutput; });
    };

    // Only the cause changes; phase, packet and retries still tell where the device was lost.
    if (unanswered && ! stillListed())
        why.cause = causeName (UpdateCause::deviceGone);

    return why;
}

// Works from the reason alone, without asking the engine. Silence at data packet 7 of 20 after 2
// retries reads "no reply to data packet 7 of 20 within ... s (after 2 retries)".
juce::String UpdateDriver::describe (const FailureReason& why)
{
    const auto step = stepText (why.phase, why.packet, why.packets);
    const auto retries = why.retries > 0 ? " (after " + juce::String (why.retries) + (why.retries == 1 ? " retry)" : " retries)")
                                         : juce::String();
    // Causes are compared as text because why.cause may also hold words with no UpdateCause behind
    // them, such as "unknown"; those reach the last line, which prints them as they are.
    const auto is = [&why] (UpdateCause cause) { return why.cause == causeName (cause); };

    if (is (UpdateCause::imageChanged))
        return "the image changed since it was checked; nothing was sent";
    if (is (UpdateCause::payloadOverCeiling))
        return "the payload is over the ceiling of " + juce::String (FirmwareUpdate::maxPayloadLength) + " bytes; nothing was sent";
    if (is (UpdateCause::deviceGone))
        return "the device is gone (its port is no longer listed) at " + step + retries;
    if (is (UpdateCause::silent))
        return "no reply to " + step + " within " + juce::String (FirmwareUpdate::timeoutMs / 1000) + " s" + retries;
    if (is (UpdateCause::refused))
        return "the device refused " + step + retries;
    if (is (UpdateCause::retriesExhausted))
        return "the device refused " + step + " again" + retries;
    if (is (UpdateCause::malformedReply))
        return "the device's handshake reply was cut short or reports a packet size of 0";
    if (is (UpdateCause::tooManyPackets))
        return "too many packets for the device: the image needs more than the "
               + juce::String (FirmwareUpdate::maxPacketCount) + " a start message can announce";
    if (is (UpdateCause::unexpectedReply))
        return "the device's reply to " + step + " was not the one expected" + retries;

    return "at " + step + " (" + why.cause + ")" + retries;
}

// The one way an update ends, also before an engine exists. The reason goes to the reporter ahead
// of the final message, and is left out for success and for a stop by signal.
void UpdateDriver::finish (ExitCode code, const juce::String& message, const FailureReason* reason)
{
    if (reason != nullptr)
        reporter.failedBecause (*reason);

    // Ports closed first: whatever is reported, the device hears nothing more.
    if (engine != nullptr)
        engine->reset();

    // Set before the result is reported, so that a command arriving from now on is ignored.
    finished = true;
    result = code;
    resultMessage = message;
    transcript.note ("result: exit " + juce::String ((int) code) + " (" + exitCodeName (code) + ")"
                     + (message.isNotEmpty() ? ": " + message : juce::String()));
    reporter.finished (code, message);
}
