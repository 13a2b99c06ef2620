// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ports/MidiPorts.h"
#include "driver/FirmwareImage.h"
#include "driver/TransferCommand.h"
#include "driver/TransferOwner.h"
#include "core/UpdateSession.h"

#include <atomic>
#include <deque>
#include <optional>

/** One device's two ports by the port layer's identifiers (MidiPorts), as its owner
    chose it among devices that may carry the same names. */
struct DevicePortIdentifiers
{
    juce::String output, input; // empty: none
};

/** The update's driver: the device's ports, the time-out, the watch on the device's
    ports and the update's steps around an UpdateSession, which makes every decision.

    The owner sees every command the driver posts and the result (TransferOwner); the
    steps among them the driver takes itself, in the call that judged the reply, unless
    the owner holds one (TransferOwner::mayTakeStep).

    Threads: everything runs on the message thread except handleIncomingMidiMessage,
    which the open input port calls on its own thread. That callback only queues the
    message for the message thread; queued messages are handed to the session there, in
    arrival order, one in each hop, and before anything else the driver does (a step, a
    time-out), so a reply is always judged before the message after it goes out. */
class FirmwareUpdate : public juce::MidiInputCallback,
                       public juce::Timer,
                       private juce::AsyncUpdater
{
public:
    /** The owner sees every command; it must outlive the driver (or be null: nothing is
        posted, and every step is taken). */
    explicit FirmwareUpdate (TransferOwner* owner, MidiPorts& ports = MidiPorts::system());
    ~FirmwareUpdate() override;

    /** Called on the message thread: ends any transfer, keeps the port names, closes the ports. */
    void reset();
    /** Called on the message thread: opens the ports of the first listed device that
        carries one of the expected names (device_names::firstDeviceOf), or, for an update
        begun on a chosen device, that device's ports where the system still lists them. */
    void scanAndSetMidiDevice();
    /** Update pressed, on the message thread: ends any transfer, takes the image as its
        owner read and checked it (the very bytes are sent, whatever the file holds by now),
        finds the device and sends the handshake. With OtherDevice::stops, a device whose
        handshake reply names none of the image's devices ends the update before the start
        message (cause wrongDevice). */
    void beginUpdate (const LoadedFirmware& image, OtherDevice otherDevice = OtherDevice::proceeds);
    /** The same on the device the owner chose: its ports are opened by their identifiers,
        whatever they are named; one not listed is a port not found. */
    void beginUpdate (const LoadedFirmware& image, const DevicePortIdentifiers& device, OtherDevice otherDevice);
    /** Takes a step the owner held (commandSendStart, commandSendNextPacket or
        commandReset), on the message thread; one no longer due sends nothing. A reset
        step, unlike reset(), sets the progress to 0 only once the owner has seen what
        was posted before it. */
    void takeStep (TransferCommand step);

    /** Called on the MIDI input thread of the open input port, for each complete message. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    /** Called on the message thread when the time-out the session armed runs out. */
    void timerCallback() override;

    /** How often, while an update runs, the device's two ports are looked for in the
        system's lists: a device unplugged ends the update at the next look. */
    static constexpr int portWatchMs = 250;
    /** Another period for the watch; 0 leaves it to whoever calls checkPortsListed, as
        tests play the time-out by calling timerCallback. */
    void setPortWatchInterval (int milliseconds) noexcept { portWatchInterval = milliseconds; }
    /** Called on the message thread every portWatchMs while an update talks to its device:
        when one of its open ports is no longer listed, the session hears the device left
        (UpdateSession::deviceLeft), after the messages already queued. */
    void checkPortsListed();

    /** Packets acknowledged divided by packet count, 0 to 1, for the progress overlay. */
    std::atomic<double> progress { 0.0 };

    /** What the update stands at (state, packet, retries, limits), on the message thread. */
    const UpdateSession& getSession() const noexcept { return session; }
    /** The name the handshake reply carried; before it, the port name of the image's one
        device, or the image's name text where it names two. */
    juce::String getDeviceName() const;
    bool isOutputOpen() const noexcept { return midiOutput != nullptr; }
    bool isInputOpen() const noexcept { return midiInput != nullptr; }

private:
    /** What handed the session the input whose actions are carried out: it decides the
        order of a result and the reset that the owner is asked for. */
    enum class Trigger { start, deviceMessage, timer, step, portWatch };

    void startUpdate (const LoadedFirmware& image, std::optional<DevicePortIdentifiers> device, OtherDevice otherDevice);

    /** Looks for the open ports in the system's lists while an update runs. */
    class PortWatch : public juce::Timer
    {
    public:
        explicit PortWatch (FirmwareUpdate& d) : driver (d) {}
        void timerCallback() override { driver.checkPortsListed(); }

    private:
        FirmwareUpdate& driver;
    };

    void handleAsyncUpdate() override;
    void judgeReceived();
    /** Judges the oldest message received, if any: true while more wait. */
    bool judgeNextReceived();
    void carryOut (const SessionActions& actions, Trigger trigger);
    void report (const UpdateResult& result, Trigger trigger);
    /** The step the session asked for, if it is still the one due. */
    bool isDue (TransferCommand step) const;
    void closePorts();
    void closeInput();
    void send (const SessionAction& action);
    void post (TransferCommand command);
    void postResult (const UpdateResult& result);
    /** Posts a step to the owner and takes it at once, unless the owner holds it. */
    void step (TransferCommand command);
    /** Ends any transfer and closes the ports; the progress stays as the owner last saw it. */
    void endTransfer();
    /** Sets the progress to 0 once the owner has seen what was posted so far. */
    void clearProgressLater();

    //==============================================================================
    // Set on construction, then only read.
    TransferOwner* owner = nullptr;
    MidiPorts& ports;

    //==============================================================================
    // Message thread only.
    UpdateSession session;
    juce::String nameBeforeReply;  // getDeviceName until the handshake reply names the device
    std::unique_ptr<MidiOutputPort> midiOutput;
    std::unique_ptr<MidiInputPort> midiInput; // once started, calls handleIncomingMidiMessage on its own thread
    juce::String outputIdentifier, inputIdentifier; // of the open ports, as listed when opened
    std::optional<DevicePortIdentifiers> chosenDevice; // none: the scan goes by the image's names
    PortWatch portWatch { *this };
    int portWatchInterval = portWatchMs;
    int updatesBegun = 0;

    //==============================================================================
    // The hand-over from the input thread: the one thing both threads touch.
    juce::CriticalSection receivedLock;
    std::deque<Bytes> received; // whole messages, in arrival order

    JUCE_DECLARE_WEAK_REFERENCEABLE (FirmwareUpdate)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareUpdate)
};
