// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/MidiPorts.h"

#include "transfer/PortNaming.h"
#include "transfer/SequencerInputPort.h"
#include "transfer/SequencerOutputPort.h"
#include "transfer/WinmmInputPort.h"

namespace
{
class SystemOutputPort : public MidiOutputPort
{
public:
    explicit SystemOutputPort (std::unique_ptr<juce::MidiOutput> openedPort) : port (std::move (openedPort)) {}

    void sendMessageNow (const juce::MidiMessage& message) override { port->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> port; // deleting it closes the port
};

class SystemInputPort : public MidiInputPort
{
public:
    explicit SystemInputPort (std::unique_ptr<juce::MidiInput> openedPort) : port (std::move (openedPort)) {}

    void start() override { port->start(); }
    void stop() override  { port->stop(); }

private:
    std::unique_ptr<juce::MidiInput> port; // deleting it closes the port
};

/** The platform's names presented by its rule (transfer/PortNaming.h); identifiers as listed. */
juce::Array<juce::MidiDeviceInfo> presented (juce::Array<juce::MidiDeviceInfo> ports)
{
    for (auto& port : ports)
        port.name = presentedPortName (port, platformPortNamingRule());

    return ports;
}

/** The framework's port lists; it opens a port by the identifier its list gave. */
class SystemMidiPorts : public MidiPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return presented (juce::MidiOutput::getAvailableDevices()); }
    juce::Array<juce::MidiDeviceInfo> getInputs() override  { return presented (juce::MidiInput::getAvailableDevices()); }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
       #if JUCE_LINUX
        // The sequencer's ports through an output of our own, which sends long SysEx
        // so that a hardware port takes it.
        return openSequencerOutput (identifier);
       #else
        if (auto port = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<SystemOutputPort> (std::move (port));

        return nullptr;
       #endif
    }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
       #if JUCE_WINDOWS
        // Through winmm directly: the framework's Windows input loses replies (see WinmmInputPort.h).
        return openWinmmInput (identifier, callback);
       #elif JUCE_LINUX
        // Through a client of our own, which closes at once (see SequencerInputPort.h).
        return openSequencerInput (identifier, callback);
       #else
        if (auto port = juce::MidiInput::openDevice (identifier, &callback))
            return std::make_unique<SystemInputPort> (std::move (port));

        return nullptr;
       #endif
    }
};
} // namespace

MidiPorts& MidiPorts::system()
{
    static SystemMidiPorts ports;
    return ports;
}

juce::StringArray portNames (const juce::Array<juce::MidiDeviceInfo>& ports)
{
    juce::StringArray names;

    for (const auto& port : ports)
        names.add (port.name);

    return names;
}
