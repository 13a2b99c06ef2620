// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FaultList.h"
#include "RecordedDevice.h"
#include "core/DeviceNames.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

/** The device's side of the firmware protocol, as a plain object: given each message
    that reaches its MIDI input, it says what it sends back. SimulatedMidiPorts carries
    the messages and delivers the replies on a thread of its own.

    It answers a handshake request with a 25-data-byte reply (its name, its packet size),
    takes a start message (payload length and packet count, which must agree with its
    packet size), checks every data packet (index modulo 128, full length 2P + 8 bytes,
    nibbles, checksum; a wrong one is refused with a negative acknowledgement), stores
    the payload (truncated to the announced length) and acknowledges the end once every
    packet is in. A packet sent again after it was taken is acknowledged again, if it is
    the same; anything out of order is refused.

    Thread-safe: every member may be called from any thread. */
class SimulatedDevice
{
public:
    explicit SimulatedDevice (juce::String name, juce::uint16 packetSize = 256);

    const juce::String& getName() const noexcept { return name; }
    /** The name its ports carry by default: the device name, a space and "MIDI". */
    juce::String getPortName() const { return name + device_names::portSuffix; }

    //==============================================================================
    // Configuration; may change between and during transfers.
    void setPacketSize (juce::uint16 size);
    juce::uint16 getPacketSize() const;

    /** Every reply goes out this many milliseconds after the request arrived. */
    void setReplyDelayMs (int milliseconds);
    int getReplyDelayMs() const;

    void setFaults (std::vector<Fault> faults);
    void addFault (const Fault& fault);
    /** Faults with applications left. */
    std::vector<Fault> getPendingFaults() const;

    /** Plays a recorded session instead of its own protocol: every message goes to the
        recording, which says what is sent back and when (the faults, the packet size and
        the reply delay no longer count). */
    void setRecording (std::shared_ptr<RecordedDevice> recording);

    /** Keeps every message received in the wire log. Off unless asked for: a device
        updated again and again must not grow with every message it was sent. */
    void setRecordWire (bool shouldRecord);

    /** Called with the payload each time the device acknowledges an end message after
        every announced packet (on the thread that sent the end message, outside the
        device's lock). Set it before the device is in use. */
    void setOnComplete (std::function<void (const std::vector<juce::uint8>& payload)> callback);

    /** Disconnects (ports leave the lists, nothing is answered or logged) or reconnects. */
    void setConnected (bool shouldBeConnected);
    bool isConnected() const noexcept { return connected.load(); }

    /** Forgets the wire log, the payload and the counters; keeps the configuration. */
    void clearReceived();

    //==============================================================================
    // What it received.
    std::vector<juce::MidiMessage> getWireLog() const;
    /** The wire log in short words: "handshake", "start", "data N" (N the index byte), "end", "other". */
    juce::StringArray getWireSummary() const;

    std::vector<juce::uint8> getPayload() const; // announced length, bytes not yet received are 0
    /** FNV-1a (64-bit) of the payload received, without copying it. */
    juce::uint64 getPayloadDigest() const;
    static juce::uint64 digest (const juce::uint8* data, size_t size, juce::uint64 previous = 0xcbf29ce484222325ull);
    juce::uint32 getAnnouncedLength() const;
    juce::uint32 getAnnouncedPacketCount() const;
    int getPacketsTaken() const;
    int getPacketsRefused() const;
    int getHandshakes() const;
    /** The end message was acknowledged after every announced packet was taken. */
    bool isComplete() const;

    //==============================================================================
    /** One message reached the device's input: returns what it sends back, in order. */
    std::vector<juce::MidiMessage> receive (const juce::MidiMessage& message);

    struct TimedReply
    {
        juce::MidiMessage message;
        double delayMs = 0.0; // after the message it answers arrived
    };

    /** As receive, each reply with its delay: the reply delay, or a recording's own. */
    std::vector<TimedReply> answer (const juce::MidiMessage& message);

    static juce::MidiMessage makeHandshakeReply (const juce::String& name, juce::uint16 packetSize);
    static juce::MidiMessage makeAcknowledgement();
    static juce::MidiMessage makeNegativeAcknowledgement();
    /** A note on, a timing clock and a SysEx message for device id 0x49: none is a device message. */
    static std::vector<juce::MidiMessage> makeGarbage();

private:
    enum class Request { handshake, start, data, end, unknown };

    std::vector<juce::MidiMessage> receiveLocked (const juce::MidiMessage& message, bool& completedNow);
    bool takeFault (FaultPhase phase, int packet, FaultAction& action);
    juce::MidiMessage answerHandshake();
    juce::MidiMessage answerStart (const juce::uint8* data, int size);
    juce::MidiMessage answerData (const juce::uint8* data, int size, int packet);
    juce::MidiMessage answerEnd (const juce::uint8* data, int size);
    int packetOf (const juce::uint8* data, int size) const;

    const juce::String name;
    std::atomic<bool> connected { true };

    mutable std::mutex mutex;
    juce::uint16 packetSize;
    int replyDelayMs = 0;
    std::vector<Fault> faults;
    bool recordWire = false;
    std::function<void (const std::vector<juce::uint8>&)> onComplete;
    std::shared_ptr<RecordedDevice> recording;

    std::vector<juce::MidiMessage> wireLog;
    std::vector<juce::uint8> payload;
    bool started = false;
    bool complete = false;
    juce::uint32 announcedLength = 0;
    juce::uint32 announcedPackets = 0;
    juce::uint16 transferPacketSize = 0; // the size reported in the last handshake reply
    int packetsTaken = 0;
    int packetsRefused = 0;
    int handshakes = 0;
};
