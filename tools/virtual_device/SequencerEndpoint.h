// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/** The device's one port on the sequencer, through alsa-lib: a card's kernel
    client named after the device with port "<name> MIDI 1", as Linux shows a
    USB MIDI device, or a user client with a port of a given name. Bytes written
    are encoded into events as the kernel's MIDI bridge encodes what a device
    sends (SysEx in pieces of at most 256 bytes, a realtime byte as an event of
    its own) and sent to the port's subscribers. */
class SequencerEndpoint
{
public:
    struct Options
    {
        std::string clientName;
        std::string portName;
        int card = -1; // -1: a user client
    };

    /** Each event that reaches the port, as MIDI bytes; for a SysEx event, the piece it carries. */
    using EventBytes = std::function<void (const std::uint8_t* bytes, size_t size, bool isSysEx)>;

    explicit SequencerEndpoint (Options options);
    ~SequencerEndpoint();

    /** Opens the client and creates the port; empty on success, else why not. */
    std::string open();
    void close();
    bool isOpen() const noexcept { return handle != nullptr; }

    int client() const noexcept { return clientId; }
    int port() const noexcept { return portId; }
    /** The descriptor to poll for input; -1 when closed. */
    int pollDescriptor() const;

    /** Reads every event waiting, without blocking. */
    void readEvents (const EventBytes& onEvent);

    /** One byte as the device's MIDI output sends it. */
    void sendByte (std::uint8_t byte);

private:
    Options options;
    snd_seq_t* handle = nullptr;
    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    int clientId = -1, portId = -1;
};
