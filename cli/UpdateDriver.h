// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/ChosenDevicePorts.h"
#include "cli/DeviceChoice.h"
#include "cli/DeviceTranscript.h"
#include "cli/Reporter.h"
#include "cli/TranscribingPorts.h"
#include "cli/UpdatePreflight.h"
#include "driver/AsyncTransferOwner.h"
#include "driver/FirmwareUpdate.h"

#include <optional>

/** The update command: checks the image, chooses the device, then runs the driver as
    the window's panel does (Update pressed; the driver takes its steps, each one let
    through or held here), on a message loop with no window, and tells the reporter what
    happens.

    The device: the one whose output carries one of the image's port names, or the one
    --device or --port names. Two or more and no choice: nothing is sent. The engine sees
    only the chosen device's two ports. Once the device has named itself in its handshake
    reply, a name that is none of the image's devices stops the update before the start
    message when the device was chosen by hand (unless forced), and is a warning otherwise.

    A stop flag (the exit code of a signal, 0 for none) stops the transfer before
    anything more is sent: the engine is reset (ports closed, no end message) and the
    result is that exit code. */
class UpdateDriver : private AsyncTransferOwner,
                     private juce::Timer
{
public:
    /** The transcript (--log) gets every step: the image, the ports, each message sent
        and received, retries, time-outs and the result. */
    UpdateDriver (MidiPorts& ports, Reporter& reporter, const std::atomic<int>& stopRequested,
                  Transcript& transcript = Transcript::none());
    ~UpdateDriver() override;

    /** The whole update, on the message thread: returns once there is a result. */
    ExitCode run (const UpdateRequest& request);
    ExitCode run (const juce::File& image, const juce::String& deviceName = {});

    /** The update started: the result may be there at once (a refusal); otherwise it
        comes as the loop runs. end() closes everything once it is there. */
    void begin (const UpdateRequest& request);
    /** The update of one device the pre-flight found, for several to run side by side on
        one message loop (--all): the image is not checked again. */
    void beginOn (const UpdateRequest& request, const UpdatePreflight& check, const DeviceEndpoint& device);
    bool isFinished() const noexcept { return finished; }
    ExitCode getResult() const noexcept { return result; }
    const juce::String& getMessage() const noexcept { return resultMessage; }
    /** Why it did not succeed; none for success. */
    const std::optional<FailureReason>& getReason() const noexcept { return reason; }
    void end();

    /** The exit code of one of the engine's results (commandUpdateSucceeded and the
        failures); exitSuccess for a command that is a step, not a result. */
    static ExitCode exitCodeOf (TransferCommand result);

private:
    void handleTransferCommand (TransferCommand command) override;
    /** Holds a step once a signal came, and the start message for a wrong device. */
    bool mayTakeStep (TransferCommand step) override;
    /** Reports the start once the start message went out. */
    void stepTaken (TransferCommand step) override;
    void timerCallback() override;
    /** The device named itself: true to go on, false when it stopped the update. */
    bool deviceIsTheImages();
    void reportProgress();
    /** Ends the update as the signal's code says if one came; true if it did. */
    bool stoppedBySignal();
    void finish (ExitCode code, const juce::String& message, std::optional<FailureReason> why = std::nullopt);
    /** Where and why the engine's update ended, from its last result. */
    FailureReason lastReason() const;

    MidiPorts& systemPorts;
    Reporter& reporter;
    const std::atomic<int>& stopRequested;
    DeviceTranscript transcript; // the chosen device's lines marked, where it is the only one

    // The ports the engine uses must outlive it.
    TranscribingPorts transcribedPorts;
    std::unique_ptr<ChosenDevicePorts> chosenPorts;
    std::unique_ptr<FirmwareUpdate> engine;

    UpdateRequest request;
    juce::StringArray wantedPorts, imagePorts;
    juce::String chosenOutput;
    TransferStart start;
    double startedAt = 0.0;
    bool finished = false;
    ExitCode result = exitSuccess;
    juce::String resultMessage;
    std::optional<FailureReason> reason;
};
