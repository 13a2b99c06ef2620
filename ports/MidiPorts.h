// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** An open output port: sends one complete message at once. Deleting it closes the port. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;

    /** True when the last message went out in paced pieces over a while instead of at
        once: the device could not have answered before its end. */
    virtual bool lastMessageWasPaced() const { return false; }
};

/** An open input port that delivers to its callback once started. Deleting it closes the port. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

/** The platform's MIDI ports, listed in system order with each port's name and
    identifier, and opened by identifier: a port listed at a scan is the port opened,
    even when others come or go in between. */
class MidiPorts
{
public:
    virtual ~MidiPorts() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;

    /** Returns nullptr when the port cannot be opened, or is no longer there. */
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;

    /** The system's ports, through the framework; each platform's folder defines it. */
    static MidiPorts& system();

    /** Keeps the platform's MIDI library from writing its own diagnostics on standard
        error: ALSA reports a machine without MIDI there; to us that is just no ports. */
    static void keepLibraryMessagesOff();

    /** Ends the program with this exit code, once all it writes is written and its ports
        closed. Under Wine the usual exit lets Wine's own MIDI driver fault as it stops
        (Linux status -11, 139 in a shell) after recording the code for a Windows caller
        only; there the process is ended at once, and a Linux script gets the code too. */
    [[noreturn]] static void endProgram (int exitCode);
};

/** The names of listed ports, in list order. */
juce::StringArray portNames (const juce::Array<juce::MidiDeviceInfo>& ports);
