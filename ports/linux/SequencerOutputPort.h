// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ports/MidiPorts.h"

/** Linux: an output to a port of the ALSA sequencer, on a client of its own, that
    writes a SysEx message longer than a hardware port's buffer in paced pieces
    (ports/SysExPacing.h) instead of one event the kernel would refuse: at the DIN
    rate, or for a USB device (its card's driver says so) each as soon as the
    kernel shows room for it. Messages
    to programs' own ports (client 128 and up) go whole, as the framework sends them.
    Returns nullptr when the port identified as "<client>-<port>"
    is not there or takes no subscribers. */
std::unique_ptr<MidiOutputPort> openSequencerOutput (const juce::String& identifier);
