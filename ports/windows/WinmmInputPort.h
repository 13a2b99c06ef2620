// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ports/MidiPorts.h"

/** Windows: an input port read through winmm directly, so that every SysEx reply
    is kept. The framework's Windows input hands every finished buffer back to the
    driver whenever any message arrives, also one whose SysEx it has not read yet,
    and so loses a reply that a clock byte follows closely. Here a buffer goes back
    only once its own bytes have been taken, from a thread of the port's own: winmm's
    callback may call no winmm function (under Wine that can wait forever).

    Opens the input that the framework lists with this identifier (the same list
    and order as winmm's); nullptr when it is not there. */
std::unique_ptr<MidiInputPort> openWinmmInput (const juce::String& identifier, juce::MidiInputCallback& callback);
