// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SimulatedMidiPorts.h"

#include <juce_events/juce_events.h>

/** The demo build's device, configured from PELLORAN_SIM_* environment variables:
    ports named "<device> MIDI" (none when no device is named), its packet size,
    reply delay and faults, the file where it writes what it received, and the file
    where it writes, when the program ends, every message that reached it. */
class SimulatedEnvironment : private juce::Timer
{
public:
    SimulatedEnvironment();
    ~SimulatedEnvironment() override;

    SimulatedMidiPorts ports;

private:
    void timerCallback() override;
    void writeReceived();

    std::shared_ptr<SimulatedDevice> device;
    juce::File receivedFile, wireFile;
    bool receivedWritten = false;
};
