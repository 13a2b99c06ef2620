// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ports/MidiPorts.h"

/** The system's ports as the engine sees them for one update: the chosen device's output
    and input (by identifier, so that of two identical devices only the chosen one) appear
    under the port name the image asks for; every other port appears unnamed, so that it
    matches nothing. Identifiers are kept, so a port is opened as the system lists it. */
class ChosenDevicePorts : public MidiPorts
{
public:
    /** Empty identifiers choose nothing: the engine then finds no device. */
    ChosenDevicePorts (MidiPorts& system, juce::String outputIdentifier, juce::String inputIdentifier,
                       juce::String nameTheImageAsksFor);

    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;

private:
    juce::Array<juce::MidiDeviceInfo> presented (juce::Array<juce::MidiDeviceInfo> ports, const juce::String& chosen) const;

    MidiPorts& system;
    const juce::String output, input, presentedAs;
};
