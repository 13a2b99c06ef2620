// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerConnection.h"

// Parses the address, opens a client, checks the target's capabilities, then creates our port and
// subscribes it. Each failure after the open closes the handle; on success the caller takes it
// over and must close it, since the struct has no destructor.
std::optional<SequencerConnection> SequencerConnection::open (const juce::String& identifier, Direction direction)
{
    const auto address = SequencerAddress::fromIdentifier (identifier);

    if (! address)
        return std::nullopt;

    const bool writing = direction == Direction::toPort;
    snd_seq_t* handle = nullptr;

    // Only the reading side is non-blocking: its reader takes events until none is left and must
    // then get control back.
    if (snd_seq_open (&handle, "default", writing ? SND_SEQ_OPEN_OUTPUT : SND_SEQ_OPEN_INPUT, writing ? 0 : SND_SEQ_NONBLOCK) < 0)
        return std::nullopt;

    snd_seq_port_info_t* other = nullptr;
    snd_seq_port_info_alloca (&other);
    const unsigned int wanted = writing ? SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE
                                        : SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;

    // Both bits must be present: the access itself and the permission to subscribe to it.
    if (snd_seq_get_any_port_info (handle, address->client, address->port, other) < 0
        || (snd_seq_port_info_get_capability (other) & wanted) != wanted)
    {
        snd_seq_close (handle);
        return std::nullopt;
    }

    snd_seq_set_client_name (handle, "Pelloran");
    // Capabilities are seen from the other end: to write, our port must be readable, and the
    // reverse.
    const auto own = snd_seq_create_simple_port (handle, snd_seq_port_info_get_name (other),
                                                 writing ? SND_SEQ_PORT_CAP_READ : SND_SEQ_PORT_CAP_WRITE,
                                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);

    if (own < 0 || (writing ? snd_seq_connect_to (handle, own, address->client, address->port)
                            : snd_seq_connect_from (handle, own, address->client, address->port)) < 0)
    {
        snd_seq_close (handle);
        return std::nullopt;
    }

    return SequencerConnection { handle, own, *address };
}
