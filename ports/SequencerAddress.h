// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** A port of the ALSA sequencer as the framework's port list identifies it:
    "<client>-<port>", both numbers below 256. */
struct SequencerAddress
{
    int client = 0, port = 0;

    /** The sequencer numbers sound cards' clients from 16 and programs' own from 128. */
    bool isHardware() const noexcept { return client >= 16 && client < 128; }

    static std::optional<SequencerAddress> fromIdentifier (const juce::String& identifier);
};
