// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/MidiPorts.h"
#include "ports/PortNaming.h"
#include "SequencerInputPort.h"
#include "SequencerOutputPort.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace
{
/** The framework's port lists. Both directions go through sequencer clients of our
    own: the output sends long SysEx so that a hardware port takes it, and the input
    closes at once (see SequencerOutputPort.h and SequencerInputPort.h). */
class SystemMidiPorts : public MidiPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return presentedPorts (juce::MidiOutput::getAvailableDevices()); }
    juce::Array<juce::MidiDeviceInfo> getInputs() override  { return presentedPorts (juce::MidiInput::getAvailableDevices()); }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        return openSequencerOutput (identifier);
    }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        return openSequencerInput (identifier, callback);
    }
};

void ignoreAlsaMessage (const char*, int, const char*, int, const char*, ...) {}
} // namespace

MidiPorts& MidiPorts::system()
{
    static SystemMidiPorts ports;
    return ports;
}

void MidiPorts::keepLibraryMessagesOff()
{
    snd_lib_error_set_handler (ignoreAlsaMessage);
}

void MidiPorts::endProgram (int exitCode)
{
    std::exit (exitCode);
}

PortNamingRule platformPortNamingRule()
{
    return PortNamingRule::linuxSequencer;
}
