// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/MidiPorts.h"

// Keeps one entry per port, duplicate names included, so indices match the list.
juce::StringArray portNames (const juce::Array<juce::MidiDeviceInfo>& ports)
{
    juce::StringArray names;

    for (const auto& port : ports)
        names.add (port.name);

    return names;
}
