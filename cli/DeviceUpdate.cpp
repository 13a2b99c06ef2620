// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DeviceUpdate.h"

namespace
{
constexpr int interruptPollMs = 20;

// Long enough for a loop that runs on a loaded machine (3 s was not, under Wine on two
// busy cores); the probe ends as soon as the loop answers, so only a loop that cannot
// run waits this long.
constexpr juce::uint32 messageLoopProbeMs = 20000;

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

DeviceUpdate::DeviceUpdate (MidiPorts& ports, Reporter& reporterToUse, const std::atomic<int>& stop, Transcript& t)
    : systemPorts (ports), reporter (reporterToUse), stopRequested (stop), transcript (t),
      transcribedPorts (ports, transcript)
{
}

DeviceUpdate::~DeviceUpdate()
{
    stopTimer();
    driver.reset();
}

void DeviceUpdate::end()
{
    stopTimer();
    driver.reset(); // closes whatever is still open; nothing more is sent
}

DeviceOutcome DeviceUpdate::outcome() const
{
    return { device.output, device.name(), result, resultMessage, reason };
}

void DeviceUpdate::begin (const UpdatePreflight& check, const DeviceEndpoint& chosen, const juce::StringArray& portsLookedFor,
                          OtherDevice otherDevice, bool dryRun)
{
    device = chosen;
    // Only a whole device is sent to: half of one gives the driver nothing to open.
    chosenPorts = device.complete() ? DevicePortIdentifiers { device.outputInfo.identifier, device.inputInfo.identifier }
                                    : DevicePortIdentifiers {};
    finished = false;
    imagePorts = check.imagePorts;
    wantedPorts = portsLookedFor;

    if (dryRun)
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

    driver = std::make_unique<FirmwareUpdate> (static_cast<TransferOwner*> (this), transcribedPorts);
    startTimer (interruptPollMs);

    if (! stoppedBySignal())
        driver->beginUpdate (check.image, chosenPorts, otherDevice); // as the panel does when Update is pressed: the bytes checked
}

void DeviceUpdate::handleTransferCommand (TransferCommand command)
{
    if (finished)
        return; // the driver was reset with the result; later steps are stale

    // Checked at every step: once a signal is seen, nothing more goes to the device.
    if (stoppedBySignal())
        return;

    if (command == commandSendStart)
        reportStart();
    else if (command == commandSendNextPacket)
        reportProgress();

    stoppedBySignal(); // again: reporting may have taken a while
}

void DeviceUpdate::handleTransferResult (const UpdateResult& ended)
{
    if (finished || stoppedBySignal())
        return;

    switch (ended.outcome)
    {
        case UpdateOutcome::success:
            finish (exitSuccess, resultText (UpdateOutcome::success));
            return;

        case UpdateOutcome::deviceNotFound:
            finish (exitDeviceNotFound, UpdatePreflight::notFoundText (wantedPorts), FailureReason::check (UpdateCause::notFound));
            return;

        case UpdateOutcome::error:
        case UpdateOutcome::timeout:
            break;
    }

    if (ended.cause == UpdateCause::wrongDevice)
    {
        const auto named = juce::String::fromUTF8 (ended.deviceName.data(), (int) ended.deviceName.size());
        noteHandshake (named, ended.packetSize);
        finish (exitWrongDevice, "Wrong device: " + otherDeviceText (named) + "; nothing was written (--force-device sends it anyway)",
                FailureReason::check (UpdateCause::wrongDevice, UpdatePhase::handshake));
        return;
    }

    const auto why = reasonOf (ended);

    if (ended.outcome == UpdateOutcome::timeout && why.phase.has_value())
        transcript.note ("time-out: no reply to " + juce::String (stepText (*why.phase, why.packet.value_or (0), why.packets.value_or (0)))
                         + " within " + juce::String (driver->getSession().limits().timeoutMs) + " ms");

    finish (ended.outcome == UpdateOutcome::error ? exitUpdateError : exitUpdateTimeout,
            juce::String (resultText (ended.outcome)) + ": " + why.text(), why);
}

bool DeviceUpdate::mayTakeStep (TransferCommand) const
{
    return ! finished && stopRequested.load() == 0;
}

void DeviceUpdate::noteHandshake (const juce::String& deviceName, int packetSize)
{
    transcript.note ("handshake: the device names itself \"" + deviceName + "\", packets of " + juce::String (packetSize) + " bytes");
}

juce::String DeviceUpdate::otherDeviceText (const juce::String& deviceName) const
{
    return "the device names itself \"" + deviceName + "\", which is none of the image's devices ("
         + imagePorts.joinIntoString (", ") + ")";
}

void DeviceUpdate::reportStart()
{
    const auto& session = driver->getSession();

    if (! session.isUnderWay())
        return; // it ended before it was seen: the result follows

    noteHandshake (driver->getDeviceName(), session.packetSize());

    if (! session.deviceIsTheImages())
        reporter.warned (otherDeviceText (driver->getDeviceName()));

    if (session.state() == stateHandshake)
        return; // held: a signal came

    start.packetSize = session.packetSize();
    start.packets = session.packetCount();
    start.payloadLength = session.payloadLength();
    startedAt = juce::Time::getMillisecondCounterHiRes();
    transcript.note ("start: " + juce::String (start.payloadLength) + " bytes in " + juce::String (start.packets)
                     + " packets of " + juce::String (start.packetSize) + " bytes");
    reporter.transferStarted (start);
}

void DeviceUpdate::reportProgress()
{
    // Acknowledged packets only: the packet about to be sent is not done.
    TransferProgress progress;
    progress.packets = start.packets;
    progress.packetsDone = juce::jmin ((juce::uint32) juce::jmax (0, driver->getSession().packetIndex()), start.packets);
    progress.bytes = start.payloadLength;
    progress.bytesDone = juce::jmin (progress.bytes, (juce::uint64) progress.packetsDone * (juce::uint64) start.packetSize);
    progress.seconds = (juce::Time::getMillisecondCounterHiRes() - startedAt) / 1000.0;
    reporter.transferProgressed (progress);
}

void DeviceUpdate::timerCallback()
{
    if (! finished)
        stoppedBySignal();
}

bool DeviceUpdate::stoppedBySignal()
{
    const auto code = stopRequested.load();

    if (code == 0)
        return false;

    // Reset first: nothing more goes out, and the driver's result says where it stopped.
    std::optional<FailureReason> why;

    if (driver != nullptr)
    {
        driver->reset();

        if (const auto& last = driver->getSession().lastResult(); last.has_value() && last->cause == UpdateCause::cancelled)
            why = FailureReason::of (*last, start.packets);
    }

    finish ((ExitCode) code, stopMessage ((ExitCode) code, why.has_value() ? why->text() : juce::String()), why);
    return true;
}

FailureReason DeviceUpdate::reasonOf (const UpdateResult& ended) const
{
    auto why = FailureReason::of (ended, start.packets);

    // A device that fell silent and then left before the port watch looked again: the
    // list says why. Asked only when the device stopped answering: listing asks the system.
    const auto unanswered = why.cause == FailureCause (UpdateCause::silent) || why.cause == FailureCause (UpdateCause::retriesExhausted);
    const auto stillListed = [this]
    {
        const auto outputs = systemPorts.getOutputs();
        return std::any_of (outputs.begin(), outputs.end(),
                            [this] (const juce::MidiDeviceInfo& info) { return info.identifier == chosenPorts.output; });
    };

    if (unanswered && ! stillListed())
        why.cause = UpdateCause::deviceGone;

    return why;
}

void DeviceUpdate::finish (ExitCode code, const juce::String& message, std::optional<FailureReason> why)
{
    reason = std::move (why);

    if (reason.has_value())
        reporter.failedBecause (*reason);

    // Ports closed first: whatever is reported, the device hears nothing more.
    if (driver != nullptr)
        driver->reset();

    finished = true;
    result = code;
    resultMessage = message;
    transcript.note (resultLine (code, reason, message));
    reporter.finished (code, message);
}
