// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ports/MidiPorts.h"

/** Linux: an input from a port of the ALSA sequencer, on a client of its own, read
    by a thread that stop() wakes at once. The framework's input thread notices a
    stop only at its next 100 ms poll time-out, and every close of the driver's
    ports (each result, each rescan) waited for it. A device's SysEx, which the
    kernel hands over in pieces, is joined back into whole messages; other messages
    are delivered as they come. Returns nullptr when the port
    identified as "<client>-<port>" is not there or cannot be read. */
std::unique_ptr<MidiInputPort> openSequencerInput (const juce::String& identifier, juce::MidiInputCallback& callback);
