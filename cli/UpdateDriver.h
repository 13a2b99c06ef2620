// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/ChosenDevicePorts.h"
#include "cli/Reporter.h"
#include "transfer/AsyncTransferOwner.h"
#include "transfer/FirmwareUpdate.h"

/** The update command: drives the engine as the window's panel does (reset, scan,
    start; then sendStart, sendNextPacket and reset as the engine asks), on a message
    loop with no window, and tells the reporter what happens.

    A raised interrupt flag stops the transfer before anything more is sent: the engine
    is reset (ports closed, no end message) and the result is "interrupted". */
class UpdateDriver : private AsyncTransferOwner,
                     private juce::Timer
{
public:
    UpdateDriver (MidiPorts& ports, Reporter& reporter, const std::atomic<bool>& interruptRequested);
    ~UpdateDriver() override;

    /** The whole update, on the message thread: returns once there is a result.
        deviceName, when given, replaces the device the image names. */
    ExitCode run (const juce::File& image, const juce::String& deviceName = {});

private:
    void handleTransferCommand (TransferCommand command) override;
    void timerCallback() override;
    void sendStart();
    void reportProgress();
    /** Ends the update as interrupted if Ctrl-C was pressed; true if it did. */
    bool stoppedByInterrupt();
    void finish (ExitCode code, const juce::String& message);

    MidiPorts& systemPorts;
    Reporter& reporter;
    const std::atomic<bool>& interruptRequested;

    // The ports the engine uses must outlive it.
    std::unique_ptr<ChosenDevicePorts> chosenPorts;
    std::unique_ptr<FirmwareUpdate> engine;

    juce::StringArray wantedPorts;
    TransferStart start;
    double startedAt = 0.0;
    bool finished = false;
    ExitCode result = exitSuccess;
};
