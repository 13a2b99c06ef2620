// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ChosenDevicePorts.h"

// Shows the engine a filtered view of the system's ports: both list getters pass the system's list
// through presented, which changes names alone, and the open calls go straight through. The two
// chosen identifiers are fixed at construction, and the system's ports are held by reference, so
// they must outlive this object.
ChosenDevicePorts::ChosenDevicePorts (MidiPorts& systemPorts, juce::String outputIdentifier, juce::String inputIdentifier,
                                      juce::String nameTheImageAsksFor)
    : system (systemPorts), output (std::move (outputIdentifier)), input (std::move (inputIdentifier)),
      presentedAs (std::move (nameTheImageAsksFor))
{
}

juce::Array<juce::MidiDeviceInfo> ChosenDevicePorts::presented (juce::Array<juce::MidiDeviceInfo> ports, const juce::String& chosen) const
{
    // Every name the engine looks for ends in " MIDI", so an empty one never matches.
    for (auto& port : ports)
        port.name = chosen.isNotEmpty() && port.identifier == chosen ? presentedAs : juce::String();

    // Ports are blanked rather than removed, so every position still matches the system's own
    // list.
    return ports;
}

juce::Array<juce::MidiDeviceInfo> ChosenDevicePorts::getOutputs() { return presented (system.getOutputs(), output); }
juce::Array<juce::MidiDeviceInfo> ChosenDevicePorts::getInputs()  { return presented (system.getInputs(), input); }

std::unique_ptr<MidiOutputPort> ChosenDevicePorts::openOutput (const juce::String& identifier)
{
    return system.openOutput (identifier);
}

std::unique_ptr<MidiInputPort> ChosenDevicePorts::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    return system.openInput (identifier, callback);
}
