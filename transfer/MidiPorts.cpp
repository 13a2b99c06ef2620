// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/MidiPorts.h"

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

juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray names;

    for (const auto& device : devices)
        names.add (device.name);

    return names;
}

/** The framework's port lists. A port is opened through the identifier found at its
    position in a fresh list, so the position means what the names just fetched meant. */
class SystemMidiPorts : public MidiPorts
{
public:
    juce::StringArray getOutputNames() override { return namesOf (juce::MidiOutput::getAvailableDevices()); }
    juce::StringArray getInputNames() override  { return namesOf (juce::MidiInput::getAvailableDevices()); }

    std::unique_ptr<MidiOutputPort> openOutput (int index) override
    {
        const auto devices = juce::MidiOutput::getAvailableDevices();

        if (! juce::isPositiveAndBelow (index, devices.size()))
            return nullptr;

        if (auto port = juce::MidiOutput::openDevice (devices.getReference (index).identifier))
            return std::make_unique<SystemOutputPort> (std::move (port));

        return nullptr;
    }

    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override
    {
        const auto devices = juce::MidiInput::getAvailableDevices();

        if (! juce::isPositiveAndBelow (index, devices.size()))
            return nullptr;

        if (auto port = juce::MidiInput::openDevice (devices.getReference (index).identifier, &callback))
            return std::make_unique<SystemInputPort> (std::move (port));

        return nullptr;
    }
};
} // namespace

MidiPorts& MidiPorts::system()
{
    static SystemMidiPorts ports;
    return ports;
}
