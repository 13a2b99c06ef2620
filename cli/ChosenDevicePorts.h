// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transfer/MidiPorts.h"

/** update --device NAME: the system's ports as the engine sees them for this run. The
    named device's ports appear under the port name the image asks for; every other
    port appears unnamed, so that it matches nothing. Identifiers are kept, so a port is
    opened as the system lists it. */
class ChosenDevicePorts : public MidiPorts
{
public:
    ChosenDevicePorts (MidiPorts& system, juce::String chosenPortName, juce::String nameTheImageAsksFor);

    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;

private:
    juce::Array<juce::MidiDeviceInfo> presented (juce::Array<juce::MidiDeviceInfo> ports) const;

    MidiPorts& system;
    const juce::String chosen, presentedAs;
};
