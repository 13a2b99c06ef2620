// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ports/MidiPorts.h"
#include "driver/TransferCommand.h"
#include "driver/TransferOwner.h"
#include "driver/TransferState.h"
#include "core/UpdateSession.h"

#include <atomic>
#include <deque>
#include <optional>

/** The transfer engine: the device's ports, the time-out and the owner's commands around
    an UpdateSession, which makes every decision of the update.

    Threads: everything runs on the message thread except handleIncomingMidiMessage,
    which the open input port calls on its own thread. That callback only queues the
    message for the message thread; queued messages are handed to the session there, in
    arrival order, before anything else the engine does (a step, a time-out), so a reply
    is always judged before the message after it goes out. */
class FirmwareUpdate : public juce::MidiInputCallback,
                       public juce::Timer,
                       private juce::AsyncUpdater
{
public:
    /** The owner receives every command; it must outlive the engine (or be null: nothing is posted). */
    explicit FirmwareUpdate (TransferOwner* owner, MidiPorts& ports = MidiPorts::system());
    ~FirmwareUpdate() override;

    /** Called on the message thread: ends any transfer, keeps the port names, closes the ports. */
    void reset();
    /** Called on the message thread: opens the listed ports that carry one of the expected names. */
    void scanAndSetMidiDevice();
    /** Called on the message thread, after reset: loads the image, finds the device, sends the handshake. */
    void startUpdate (const juce::File& file);
    /** Called on the message thread: each sends the message the engine asked for, none once
        the transfer has ended. The owner calls the first two on commandSendStart and
        commandSendNextPacket; sendEnd sends the end message where it is the one asked for. */
    void sendStart();
    void sendNextPacket();
    void sendEnd();

    /** Called on the MIDI input thread of the open input port, for each complete message. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    /** Called on the message thread every timeoutMs while the timer runs (from the
        handshake on; each device message starts the count again). */
    void timerCallback() override;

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
    enum class Trigger { start, deviceMessage, timer, step };

    void handleAsyncUpdate() override;
    void judgeReceived();
    void carryOut (const SessionActions& actions, Trigger trigger);
    void report (const UpdateResult& result, Trigger trigger);
    void proceedWith (bool stepIsDue);
    void closePorts();
    void closeInput();
    void send (const SessionAction& action);
    void post (TransferCommand command);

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

    //==============================================================================
    // The hand-over from the input thread: the one thing both threads touch.
    juce::CriticalSection receivedLock;
    std::deque<Bytes> received; // whole messages, in arrival order

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareUpdate)
};
