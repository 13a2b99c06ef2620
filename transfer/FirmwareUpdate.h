#pragma once

#include "transfer/MidiPorts.h"
#include "transfer/SysexMessages.h"
#include "transfer/TransferCommand.h"
#include "transfer/TransferState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** The transfer engine: drives handshake, start, data packets and end over the
    device's ports and posts every outcome and next step to its owner as a TransferCommand. */
class FirmwareUpdate : public juce::MidiInputCallback,
                       public juce::Timer
{
public:
    explicit FirmwareUpdate (juce::Component* owner, MidiPorts& ports = MidiPorts::system());
    ~FirmwareUpdate() override;

    void reset();
    void scanAndSetMidiDevice();
    void startUpdate (const juce::File& file);
    void sendStart();
    void sendNextPacket();
    void sendEnd();

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void timerCallback() override;

    /** Packets acknowledged divided by packet count, 0 to 1; read by the progress overlay. */
    std::atomic<double> progress { 0.0 };

    static constexpr int timeoutMs = 5000;
    static constexpr int retryLimit = 3;

    // ... private fields as the engine needs; read-only accessors for tests may be added.
};
