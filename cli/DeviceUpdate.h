// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/Reporter.h"
#include "cli/TranscribingPorts.h"
#include "cli/UpdatePreflight.h"
#include "driver/AsyncTransferOwner.h"
#include "driver/FirmwareUpdate.h"

#include <optional>

/** The owner of one device's update: runs the driver on the device the run chose, as
    the window's panel does when Update is pressed (the driver takes its steps, each one
    let through or held here), on a message loop with no window, and tells its reporter
    and transcript what happens.

    The driver opens the chosen device's two ports by their identifiers. Once the device
    has named itself in its handshake reply, a name that is none of the image's devices
    stops the update before the start message with OtherDevice::stops, and is a warning
    otherwise.

    A stop flag (the exit code of a signal, 0 for none) stops the transfer before
    anything more is sent: the driver is reset (ports closed, no end message) and the
    result is that exit code. */
class DeviceUpdate : private AsyncTransferOwner,
                     private juce::Timer
{
public:
    /** The transcript gets every step: the ports, each message sent and received,
        retries, time-outs and the result. */
    DeviceUpdate (MidiPorts& ports, Reporter& reporter, const std::atomic<int>& stopRequested, Transcript& transcript);
    ~DeviceUpdate() override;

    /** The device's update started on the image the pre-flight checked (not checked
        again): the result may be there at once (a dry run, no message loop); otherwise it
        comes as the loop runs. `portsLookedFor` is what a device not found was looked
        for by. end() closes everything once it is there. */
    void begin (const UpdatePreflight& check, const DeviceEndpoint& device, const juce::StringArray& portsLookedFor,
                OtherDevice otherDevice, bool dryRun);
    bool isFinished() const noexcept { return finished; }
    ExitCode getResult() const noexcept { return result; }
    /** The device's result, for a run's summary. */
    DeviceOutcome outcome() const;
    void end();

private:
    void handleTransferCommand (TransferCommand command) override;
    void handleTransferResult (const UpdateResult& ended) override;
    /** Holds every step once a signal came or the update is over. */
    bool mayTakeStep (TransferCommand step) const override;
    void timerCallback() override;
    /** The start message went out: what the device said of itself, and the transfer's figures. */
    void reportStart();
    /** The device's handshake reply, for the transcript. */
    void noteHandshake (const juce::String& deviceName, int packetSize);
    /** What the device names itself beside the image's devices, in words. */
    juce::String otherDeviceText (const juce::String& deviceName) const;
    void reportProgress();
    /** Ends the update as the signal's code says if one came; true if it did. */
    bool stoppedBySignal();
    void finish (ExitCode code, const juce::String& message, std::optional<FailureReason> why = std::nullopt);
    /** Where and why the driver's update ended. */
    FailureReason reasonOf (const UpdateResult& ended) const;

    MidiPorts& systemPorts;
    Reporter& reporter;
    const std::atomic<int>& stopRequested;
    Transcript& transcript;

    // The ports the driver uses must outlive it.
    TranscribingPorts transcribedPorts;
    std::unique_ptr<FirmwareUpdate> driver;

    DeviceEndpoint device;
    DevicePortIdentifiers chosenPorts;
    juce::StringArray wantedPorts, imagePorts;
    TransferStart start;
    double startedAt = 0.0;
    bool finished = false;
    ExitCode result = exitSuccess;
    juce::String resultMessage;
    std::optional<FailureReason> reason;
};
