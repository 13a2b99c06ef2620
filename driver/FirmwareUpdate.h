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

/** The update's driver: the device's ports, the time-out, the watch on the device's
    ports and the update's steps around an UpdateSession, which makes every decision.

    The owner sees every command the driver posts (TransferOwner); the steps among them
    the driver takes itself, on the message thread, right after the owner has seen them,
    unless the owner holds one (TransferOwner::mayTakeStep).

    Threads: everything runs on the message thread except handleIncomingMidiMessage,
    which the open input port calls on its own thread. That callback only queues the
    message for the message thread; queued messages are handed to the session there, in
    arrival order, before anything else the driver does (a step, a time-out), so a reply
    is always judged before the message after it goes out. */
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
    /** Called on the message thread: opens the listed ports that carry one of the expected names. */
    void scanAndSetMidiDevice();
    /** Called on the message thread, after reset: takes the image as its owner read and
        checked it (the very bytes are sent, whatever the file holds by now), finds the
        device, sends the handshake. */
    void startUpdate (const LoadedFirmware& image);
    /** Update pressed, on the message thread: reset, a scan with the names the driver
        already has (the log's first "scanAndSetMidiDevice"), then startUpdate. */
    void beginUpdate (const LoadedFirmware& image);
    /** Called on the message thread: each sends the message the driver asked for, none once
        the transfer has ended. takeStep calls the first two on commandSendStart and
        commandSendNextPacket; sendEnd sends the end message where it is the one asked for. */
    void sendStart();
    void sendNextPacket();
    void sendEnd();
    /** Takes one step (commandSendStart, commandSendNextPacket or commandReset); any other
        command is the owner's alone and does nothing here. The driver calls it for each
        step it posts; an owner calls it for a step it held. */
    void takeStep (TransferCommand step);

    /** Called on the MIDI input thread of the open input port, for each complete message. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    /** Called on the message thread every timeoutMs while the timer runs (from the
        handshake on; each device message starts the count again). */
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

    static constexpr int timeoutMs = UpdateLimits {}.timeoutMs;
    static constexpr int retryLimit = UpdateLimits {}.retryLimit;
    /** The most packets a 16-bit packet count can announce. */
    static constexpr juce::uint32 maxPacketCount = UpdateLimits {}.maxPacketCount;
    /** The largest payload the updater loads and sends: 256 MiB, held in memory whole. A
        longer image is refused with commandUpdateError before its payload is read and
        before anything is sent (the README says so too). */
    static constexpr juce::uint32 maxPayloadLength = UpdateLimits {}.maxPayloadLength;

    /** How many data packets of `size` payload bytes a payload takes (0 for size 0). */
    static juce::uint32 packetsNeeded (juce::uint32 length, juce::uint16 size) noexcept;

    // Read-only views, on the message thread.
    TransferState getState() const;
    juce::uint16 getPacketSize() const;
    juce::uint32 getPacketCount() const;
    juce::int32 getPacketIndex() const;
    juce::int32 getDataRetries() const;
    juce::int32 getHandshakeRetries() const;
    juce::uint32 getPayloadLength() const;
    /** The name the handshake reply carried; before it, the port name of the image's one
        device, or the image's name text where it names two. */
    juce::String getDeviceName() const;
    const juce::StringArray& getDeviceNames() const noexcept { return deviceNames; }
    bool isOutputOpen() const noexcept { return midiOutput != nullptr; }
    bool isInputOpen() const noexcept { return midiInput != nullptr; }
    /** How the last update ended and why (phase, packet, retries, cause); empty while one
        runs or before the first. A reset that stops an update gives cause `cancelled`. */
    std::optional<UpdateResult> getLastResult() const { return session.lastResult(); }

private:
    /** What handed the session the input whose actions are carried out: it decides the
        order of a result and the reset that the owner is asked for. */
    enum class Trigger { start, deviceMessage, timer, step, portWatch };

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
    void carryOut (const SessionActions& actions, Trigger trigger);
    void report (const UpdateResult& result, Trigger trigger);
    void proceedWith (bool stepIsDue);
    void closePorts();
    void closeInput();
    void send (const SessionAction& action);
    void post (TransferCommand command);
    /** Posts a step to the owner, then takes it once the owner has seen it. */
    void postStep (TransferCommand step);

    //==============================================================================
    // Set on construction, then only read.
    TransferOwner* owner = nullptr;
    MidiPorts& ports;

    //==============================================================================
    // Message thread only.
    UpdateSession session;
    juce::StringArray deviceNames; // expected port names, as the session has them; survive reset
    juce::String nameBeforeReply;  // getDeviceName until the handshake reply names the device
    std::unique_ptr<MidiOutputPort> midiOutput;
    std::unique_ptr<MidiInputPort> midiInput; // once started, calls handleIncomingMidiMessage on its own thread
    juce::String outputIdentifier, inputIdentifier; // of the open ports, as listed when opened
    PortWatch portWatch { *this };
    int portWatchInterval = portWatchMs;

    //==============================================================================
    // The hand-over from the input thread: the one thing both threads touch.
    juce::CriticalSection receivedLock;
    std::deque<Bytes> received; // whole messages, in arrival order

    JUCE_DECLARE_WEAK_REFERENCEABLE (FirmwareUpdate)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareUpdate)
};
