// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/MidiPorts.h"
#include "ports/PortNaming.h"
#include "UnderWine.h"
#include "WinmmInputPort.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace
{
class FrameworkOutputPort : public MidiOutputPort
{
public:
    explicit FrameworkOutputPort (std::unique_ptr<juce::MidiOutput> openedPort) : port (std::move (openedPort)) {}

    void sendMessageNow (const juce::MidiMessage& message) override { port->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> port; // deleting it closes the port
};

/** The framework's port lists; it opens an output by the identifier its list gave.
    Inputs go through winmm directly: the framework's Windows input loses replies
    (see WinmmInputPort.h). */
class SystemMidiPorts : public MidiPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return presentedPorts (juce::MidiOutput::getAvailableDevices()); }
    juce::Array<juce::MidiDeviceInfo> getInputs() override  { return presentedPorts (juce::MidiInput::getAvailableDevices()); }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        if (auto port = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<FrameworkOutputPort> (std::move (port));

        return nullptr;
    }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        return openWinmmInput (identifier, callback);
    }
};
} // namespace

MidiPorts& MidiPorts::system()
{
    static SystemMidiPorts ports;
    return ports;
}

void MidiPorts::keepLibraryMessagesOff() {}

void MidiPorts::endProgram (int exitCode)
{
    // Wine's server stops the other threads at ExitProcess, and its MIDI driver's
    // notification thread then unwinds through a stack already overwritten.
    // TerminateProcess on itself leaves Wine at once, with the code; it stops the other
    // threads too, so that thread is ended first (on a busy machine the process's own
    // end is slow enough for it to fault before).
    std::cout.flush();
    std::fflush (nullptr);
    if (isRunningUnderWine())
    {
        endWineMidiNotifications();
        TerminateProcess (GetCurrentProcess(), (UINT) exitCode);
    }
    std::exit (exitCode);
}

PortNamingRule platformPortNamingRule()
{
    return isRunningUnderWine() ? PortNamingRule::wineOverAlsa : PortNamingRule::asListed;
}
