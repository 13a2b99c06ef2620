// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transfer/MidiPorts.h"

/** update --device NAME: the system's ports as the engine sees them for this run. The
    named device's ports appear under the port name the image asks for; every other
    port appears unnamed, so that it matches nothing. Positions are kept, so a port is
    opened where the system lists it. */
class ChosenDevicePorts : public MidiPorts
{
public:
    ChosenDevicePorts (MidiPorts& system, juce::String chosenPortName, juce::String nameTheImageAsksFor);

    juce::StringArray getOutputNames() override;
    juce::StringArray getInputNames() override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override;

private:
    juce::StringArray presented (const juce::StringArray& names) const;

    MidiPorts& system;
    const juce::String chosen, presentedAs;
};
