// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ports/SequencerAddress.h"

#include <alsa/asoundlib.h>

#include <optional>

/** A sequencer client of our own ("Pelloran") with one port, named after the other
    end, subscribed to a port the framework's list identifies: for writing to it, or
    for reading from it (then the client does not block). Closing the handle removes
    the port and the subscription. */
struct SequencerConnection
{
    enum class Direction { toPort, fromPort };

    snd_seq_t* handle = nullptr;
    int ownPort = -1;
    SequencerAddress other;

    /** Nothing when the identifier names no port there, or one that takes no
        subscriber in that direction. */
    static std::optional<SequencerConnection> open (const juce::String& identifier, Direction direction);
};
