// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerEndpoint.h"

#include "virtual_sequencer/BrokerProtocol.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
// The kernel's MIDI bridge collects what a device sends in a 256-byte buffer.
constexpr size_t bridgePiece = 256;
// Large enough for the longest SysEx a host may write in one event.
constexpr size_t inputBuffer = 1 << 20;
// The most cells the kernel grants a client's input pool.
constexpr size_t inputPool = 2000;
} // namespace

SequencerEndpoint::SequencerEndpoint (Options o) : options (std::move (o)) {}

SequencerEndpoint::~SequencerEndpoint() { close(); }

std::string SequencerEndpoint::open()
{
    close();

    // The broker makes the opening process the card's kernel client when asked to.
    if (options.card >= 0)
    {
        setenv (VSEQ_CARD_ENV, std::to_string (options.card).c_str(), 1);
        setenv (VSEQ_CARD_NAME_ENV, options.clientName.c_str(), 1);
    }

    const auto opened = snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    unsetenv (VSEQ_CARD_ENV);
    unsetenv (VSEQ_CARD_NAME_ENV);

    if (opened < 0)
    {
        handle = nullptr;
        return std::string ("cannot open the sequencer: ") + snd_strerror (opened);
    }

    if (options.card < 0)
        snd_seq_set_client_name (handle, options.clientName.c_str());
    snd_seq_set_input_buffer_size (handle, inputBuffer);
    // The kernel keeps what waits for this client in a pool of 200 cells of 28 bytes by
    // default: under a slow machine a long SysEx would overflow it and be lost.
    snd_seq_set_client_pool_input (handle, inputPool);
    clientId = snd_seq_client_id (handle);

    const unsigned int capabilities = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_DUPLEX
                                    | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_SUBS_WRITE
                                    | (options.card >= 0 ? SND_SEQ_PORT_CAP_SYNC_READ | SND_SEQ_PORT_CAP_SYNC_WRITE : 0u);
    const unsigned int type = SND_SEQ_PORT_TYPE_MIDI_GENERIC
                            | (options.card >= 0 ? SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_PORT
                                                 : SND_SEQ_PORT_TYPE_APPLICATION);
    portId = snd_seq_create_simple_port (handle, options.portName.c_str(), capabilities, type);

    if (portId < 0)
    {
        const auto why = std::string ("cannot create the port: ") + snd_strerror (portId);
        close();
        return why;
    }

    snd_midi_event_new (bridgePiece, &encoder);
    snd_midi_event_new (inputBuffer, &decoder);
    snd_midi_event_no_status (decoder, 1);
    return {};
}

void SequencerEndpoint::close()
{
    if (encoder != nullptr)
        snd_midi_event_free (encoder);
    if (decoder != nullptr)
        snd_midi_event_free (decoder);
    if (handle != nullptr)
        snd_seq_close (handle);

    encoder = decoder = nullptr;
    handle = nullptr;
    clientId = portId = -1;
}

int SequencerEndpoint::pollDescriptor() const
{
    if (handle == nullptr)
        return -1;

    pollfd descriptor {};
    return snd_seq_poll_descriptors (handle, &descriptor, 1, POLLIN) == 1 ? descriptor.fd : -1;
}

void SequencerEndpoint::readEvents (const EventBytes& onEvent)
{
    if (handle == nullptr)
        return;

    for (;;)
    {
        snd_seq_event_t* event = nullptr;
        const auto result = snd_seq_event_input (handle, &event);

        if (result < 0 || event == nullptr)
            return; // -EAGAIN: nothing more; -ENOSPC: lost events, the next read goes on

        if (event->type == SND_SEQ_EVENT_SYSEX)
        {
            onEvent (static_cast<const std::uint8_t*> (event->data.ext.ptr), event->data.ext.len, true);
        }
        else
        {
            std::uint8_t bytes[16];
            snd_midi_event_reset_decode (decoder);
            const auto size = snd_midi_event_decode (decoder, bytes, sizeof bytes, event);

            if (size > 0)
                onEvent (bytes, (size_t) size, false);
        }
    }
}

void SequencerEndpoint::sendByte (std::uint8_t byte)
{
    if (handle == nullptr)
        return;

    snd_seq_event_t event;
    snd_seq_ev_clear (&event);

    if (snd_midi_event_encode_byte (encoder, byte, &event) != 1)
        return;

    snd_seq_ev_set_source (&event, (unsigned char) portId);
    snd_seq_ev_set_subs (&event);
    snd_seq_ev_set_direct (&event);
    snd_seq_event_output_direct (handle, &event);
}
