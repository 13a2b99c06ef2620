// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SimulatedMidiPorts.h"

#include <juce_core/juce_core.h>

/** The demo build's device, configured from PELLORAN_SIM_* environment variables:
    ports named "<device> MIDI" (none when no device is named), its packet size,
    reply delay and faults, the file where it writes what it received, and the file
    where it writes, when the program ends, every message that reached it. With
    PELLORAN_SIM_COUNT, that many identical devices: the second and later ones take
    their faults from PELLORAN_SIM_FAULTS_<n> and write to the files' names with ".<n>"
    appended. With PELLORAN_SIM_HOLD_PORTS=FILE, every port listing waits until FILE
    exists: a test acts there, between the program's image check and its look at the ports. */
class SimulatedEnvironment
{
public:
    SimulatedEnvironment();
    ~SimulatedEnvironment();

    SimulatedMidiPorts ports;

private:
    struct Device
    {
        std::shared_ptr<SimulatedDevice> device;
        juce::File wireFile;
    };

    std::vector<Device> devices;
};
