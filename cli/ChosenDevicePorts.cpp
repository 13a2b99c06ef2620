// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ChosenDevicePorts.h"

ChosenDevicePorts::ChosenDevicePorts (MidiPorts& systemPorts, juce::String chosenPortName, juce::String nameTheImageAsksFor)
    : system (systemPorts), chosen (std::move (chosenPortName)), presentedAs (std::move (nameTheImageAsksFor))
{
}

juce::StringArray ChosenDevicePorts::presented (const juce::StringArray& names) const
{
    juce::StringArray result;

    // Every name the engine looks for ends in " MIDI", so an empty one never matches.
    for (const auto& name : names)
        result.add (name == chosen ? presentedAs : juce::String());

    return result;
}

juce::StringArray ChosenDevicePorts::getOutputNames() { return presented (system.getOutputNames()); }
juce::StringArray ChosenDevicePorts::getInputNames()  { return presented (system.getInputNames()); }

std::unique_ptr<MidiOutputPort> ChosenDevicePorts::openOutput (int index)
{
    return system.openOutput (index);
}

std::unique_ptr<MidiInputPort> ChosenDevicePorts::openInput (int index, juce::MidiInputCallback& callback)
{
    return system.openInput (index, callback);
}
