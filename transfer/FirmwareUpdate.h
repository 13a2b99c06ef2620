// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transfer/MidiPorts.h"
#include "transfer/SysexMessages.h"
#include "transfer/TransferCommand.h"
#include "transfer/TransferOwner.h"
#include "transfer/TransferState.h"

#include <atomic>

/** The transfer engine: drives handshake, start, data packets and end over the
    device's ports and posts every outcome and next step to its owner as a TransferCommand.

    Threads: everything runs on the message thread except handleIncomingMidiMessage,
    which the open input port calls on its own thread. That callback only judges the
    reply, updates the counters under the transfer lock, restarts or stops the timer
    and posts commands; it never sends, opens, closes or resets. */
class FirmwareUpdate : public juce::MidiInputCallback,
                       public juce::Timer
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
    /** Called on the message thread: each sends one message, none once the transfer has
        ended. The owner calls the first two on commandSendStart and commandSendNextPacket. */
    void sendStart();
    void sendNextPacket();
    void sendEnd();

    /** Called on the MIDI input thread of the open input port, for each complete message. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    /** Called on the message thread every timeoutMs while the timer runs (from the
        handshake on; each device message starts the count again). */
    void timerCallback() override;

    /** Packets acknowledged divided by packet count, 0 to 1. Atomic: written under the
        transfer lock, read by the progress overlay on the message thread without it. */
    std::atomic<double> progress { 0.0 };

    static constexpr int timeoutMs = 5000;
    static constexpr int retryLimit = 3;

    /** The most packets a 16-bit packet count can announce. */
    static constexpr juce::uint32 maxPacketCount = 65535;

    /** The largest payload the updater loads and sends: 256 MiB, far above any firmware
        image, and held in memory whole. A longer image is refused with commandUpdateError
        before its payload is read and before anything is sent (the README says so too). */
    static constexpr juce::uint32 maxPayloadLength = 256u * 1024u * 1024u;

    /** How many data packets of `size` payload bytes a payload takes (0 for size 0). */
    static juce::uint32 packetsNeeded (juce::uint32 length, juce::uint16 size) noexcept;

    // Read-only views for tests and diagnostics; each takes the transfer lock where needed.
    TransferState getState() const;
    juce::uint16 getPacketSize() const;
    juce::uint32 getPacketCount() const;
    juce::int32 getPacketIndex() const;
    juce::int32 getDataRetries() const;
    juce::int32 getHandshakeRetries() const;
    juce::uint32 getPayloadLength() const;
    juce::String getDeviceName() const;
    const juce::StringArray& getDeviceNames() const noexcept { return deviceNames; } // message thread
    bool isOutputOpen() const noexcept { return midiOutput != nullptr; }           // message thread
    bool isInputOpen() const noexcept { return midiInput != nullptr; }             // message thread

private:
    enum class TimeoutAction { none, handshakeRetry, resendPacket, failed, timedOut };

    void closePorts();                                  // message thread, without the lock
    void clearTransferLocked();                         // message thread, under the lock
    void send (const juce::MidiMessage& message);       // message thread
    void post (TransferCommand command);                // either thread
    static bool loadPayload (const juce::File& file, juce::uint32 length, juce::uint8 expectedChecksum,
                             juce::HeapBlock<juce::uint8>& bytes);
    void judgeReply (const juce::MidiMessage& message); // MIDI input thread, under the lock
    void failFromInput (TransferState failedState);     // MIDI input thread, under the lock
    void failOnMessageThread();
    void endOnMessageThread (TransferCommand result);
    TimeoutAction decideOnTimeout();                    // message thread: takes the lock
    void actOnTimeout (TimeoutAction action);           // message thread, without the lock: it may scan


    //==============================================================================
    // Set on construction, then only read, on either thread.
    TransferOwner* owner = nullptr;
    MidiPorts& ports;

    //==============================================================================
    // Message thread only: the ports are opened, started, stopped and closed there alone.
    juce::StringArray deviceNames; // expected port names; survive reset
    std::unique_ptr<MidiOutputPort> midiOutput;
    std::unique_ptr<MidiInputPort> midiInput; // once started, calls handleIncomingMidiMessage on its own thread
    juce::HeapBlock<juce::uint8> payload;     // payloadLength bytes; each packet is nibble-encoded as it is sent

    //==============================================================================
    // Under the transfer lock, on either thread. handleIncomingMidiMessage holds it for its
    // whole run; the message thread holds it to read or change these, and never while it
    // opens, stops or closes a port (stopping an input waits for a callback in progress).
    juce::CriticalSection lock;
    TransferState state = stateIdle;
    juce::String deviceName;
    juce::uint16 packetSize = 0;
    juce::uint32 payloadLength = 0;
    juce::uint32 packetCount = 0;
    juce::int32 packetIndex = 0;
    juce::int32 dataRetries = 0;
    juce::int32 handshakeRetries = 0; // changed by the timer alone, read with the others

    /** A message that the device answers has been sent and its reply not yet judged.
        A device message that arrives while nothing is awaited is a reply nobody asked
        for (a double reply, a late one): it ends the transfer with an error instead of
        being taken as the answer to a message not yet sent. */
    bool replyPending = false;

    /** The input callback has posted a result (and commandReset): nothing more is sent,
        no time-out acts and no further reply is judged until reset. A decision on the
        message thread that ends the transfer clears the transfer under the same hold of
        the lock instead, so either way a reply judged afterwards finds nothing to answer
        and each update gets exactly one result. */
    bool outcomePosted = false;

    friend class FirmwareUpdateProbe; // lets the race tests stop between a time-out's decision and its action

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareUpdate)
};
