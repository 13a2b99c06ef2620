#pragma once

#include "SimulatedMidiPorts.h"

#include <juce_events/juce_events.h>

/** The demo build's device, configured from PELLORAN_SIM_* environment variables:
    ports named "<device> MIDI" (none when no device is named), its packet size,
    reply delay and faults, and the file where it writes what it received. */
class SimulatedEnvironment : private juce::Timer
{
public:
    SimulatedEnvironment();
    ~SimulatedEnvironment() override;

    SimulatedMidiPorts ports;

private:
    void timerCallback() override;

    std::shared_ptr<SimulatedDevice> device;
    juce::File receivedFile;
    bool receivedWritten = false;
};
