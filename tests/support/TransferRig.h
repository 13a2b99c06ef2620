// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SimulatedMidiPorts.h"
#include "support/ImageBuilder.h"
#include "driver/AsyncTransferOwner.h"
#include "driver/FirmwareUpdate.h"

#include <functional>
#include <memory>
#include <vector>

/** How the test owner records each result among the commands: by its outcome. */
enum RecordedResult
{
    commandUpdateSucceeded = 0,
    commandUpdateError     = 1,
    commandUpdateTimeout   = 2,
    commandDeviceNotFound  = 3
};

/** Stands in for the panel: records every posted command and result; the driver takes
    the steps unless drive is false, which holds them. Holds the driver by value,
    constructed with a pointer to itself. */
class TestOwner : public AsyncTransferOwner
{
public:
    explicit TestOwner (MidiPorts& ports) : driver (this, ports)
    {
        driver.setPortWatchInterval (0); // played by hand (checkPortsListed), as the time-out is
    }

    /** Update pressed: reset, scan, start. */
    void pressUpdate (const juce::File& file);

    void handleTransferCommand (TransferCommand command) override;
    void handleTransferResult (const UpdateResult& result) override;
    bool mayTakeStep (TransferCommand step) const override;

    /** The results received (succeeded, error, time-out, device not found), in order. */
    std::vector<int> results() const;
    bool hasResult() const { return ! results().empty(); }
    /** The commands received, as words: "ShowProgress SendStart SendNext ... Succeeded Reset". */
    juce::String commandText() const;

    FirmwareUpdate driver;
    std::vector<int> commands;
    std::vector<UpdateResult> resultsReceived;
    std::vector<double> progressSeen; // driver.progress when each command arrived
    /** Runs as each command is seen, for a step just before the driver takes it (e.g. to
        let the device finish replying), and as each result is seen. */
    std::function<void (int)> beforeAct;
    bool drive = true;
};

juce::String commandName (int commandId);
/** Commands as words, e.g. "ShowProgress SendStart Succeeded Reset". */
juce::String commandText (const std::vector<int>& commandIds);
bool isResultCommand (int commandId);
bool isStepCommand (int commandId);

/** payloadLength and packet count from a start message on the wire. */
std::pair<juce::uint32, juce::uint32> decodeStart (const juce::MidiMessage& message);

/** Expands "a*3 b" to "a a a b" (a word followed by *N stands for N copies). */
juce::String expandRepeats (const juce::String& text);

/** Installs itself as the current logger and collects every line; puts the previous one back. */
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger();
    ~CapturingLogger() override;

    juce::StringArray lines;

protected:
    void logMessage (const juce::String& message) override { lines.add (message); }

private:
    juce::Logger* previous;
};

/** Simulated ports, a device named "TestDev" behind them and a test owner; messages are
    dispatched with runDispatchLoopUntil. The owner waits for the device to finish replying
    before it acts, so that every reply is judged before the next message goes out. */
struct TransferRig
{
    explicit TransferRig (juce::uint16 packetSize = 8, const juce::String& deviceName = "TestDev", bool addDevice = true);
    ~TransferRig();

    /** Dispatches until the device is idle and no command has arrived for a few rounds. */
    void settle();
    /** Settles, then plays the driver's timer (timerCallback) while a transfer waits, at most maxTicks times. */
    void runToEnd (int maxTicks = 8);
    /** Writes an image for the payload and the names, presses Update and settles: the
        transfer stands where the device left it, and the timer has not been played. */
    void start (const std::vector<juce::uint8>& payload, const juce::String& names = "TestDev");
    /** Writes an image for the payload and the names, presses Update and runs to the end. */
    void transfer (const std::vector<juce::uint8>& payload, const juce::String& names = "TestDev", int maxTicks = 8);

    /** The device's wire log in short words: hs, start, d<N>, end, other. */
    static juce::String wireText (const SimulatedDevice& device);
    juce::String wireText() const { return wireText (*device); }

    SimulatedMidiPorts ports;
    std::shared_ptr<SimulatedDevice> device;
    CapturingLogger log;
    std::unique_ptr<TestOwner> owner;
    std::unique_ptr<ScopedImageFile> image;
    int ticks = 0;
    int sends = 0; // messages the driver sent, each checked for the running 5000 ms time-out

    FirmwareUpdate& driver() { return owner->driver; }
};
