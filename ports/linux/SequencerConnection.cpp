// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerConnection.h"

#include <algorithm>
#include <iterator>

namespace
{
/** A device streams MIDI clock and Active Sensing all the time, and the kernel holds a
    burst of them (what a device kept while no program listened) in the reader's pool
    of 200 cells, dropping what does not fit: the device's reply among them. The kernel
    leaves out what a client's filter does not name before it takes a cell. */
void takeNoRealTimeMessages (snd_seq_t* handle)
{
    constexpr int realTime[] = { SND_SEQ_EVENT_START, SND_SEQ_EVENT_CONTINUE, SND_SEQ_EVENT_STOP, SND_SEQ_EVENT_CLOCK,
                                 SND_SEQ_EVENT_TICK, SND_SEQ_EVENT_RESET, SND_SEQ_EVENT_SENSING };
    snd_seq_client_info_t* info = nullptr;
    snd_seq_client_info_alloca (&info);

    if (snd_seq_get_client_info (handle, info) < 0)
        return;

    for (int type = 0; type < 256; ++type)
        if (std::find (std::begin (realTime), std::end (realTime), type) == std::end (realTime))
            snd_seq_client_info_event_filter_add (info, type);

    snd_seq_set_client_info (handle, info);
}
} // namespace

std::optional<SequencerConnection> SequencerConnection::open (const juce::String& identifier, Direction direction)
{
    const auto address = SequencerAddress::fromIdentifier (identifier);

    if (! address)
        return std::nullopt;

    const bool writing = direction == Direction::toPort;
    snd_seq_t* handle = nullptr;

    if (snd_seq_open (&handle, "default", writing ? SND_SEQ_OPEN_OUTPUT : SND_SEQ_OPEN_INPUT, writing ? 0 : SND_SEQ_NONBLOCK) < 0)
        return std::nullopt;

    snd_seq_port_info_t* other = nullptr;
    snd_seq_port_info_alloca (&other);
    const unsigned int wanted = writing ? SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE
                                        : SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;

    if (snd_seq_get_any_port_info (handle, address->client, address->port, other) < 0
        || (snd_seq_port_info_get_capability (other) & wanted) != wanted)
    {
        snd_seq_close (handle);
        return std::nullopt;
    }

    snd_seq_set_client_name (handle, "Pelloran");

    if (! writing)
        takeNoRealTimeMessages (handle);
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
