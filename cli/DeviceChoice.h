// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** One device as update sees it: an output port and the input port that goes with it. */
struct DeviceEndpoint
{
    int output = -1, input = -1; // positions as `ports` lists them; -1 for none
    juce::MidiDeviceInfo outputInfo, inputInfo;

    juce::String name() const { return outputInfo.name; }
    bool complete() const noexcept { return output >= 0 && input >= 0; }
    /** e.g. output 1 "Demo Synth MIDI" */
    juce::String describe() const;
};

/** Which devices an update may go to, from the system's port lists. */
class DeviceChoice
{
public:
    using Ports = juce::Array<juce::MidiDeviceInfo>;

    /** Every device whose output carries one of the names, by the core's rule
        (device_names::devicesOf). */
    static juce::Array<DeviceEndpoint> matching (const Ports& outputs, const Ports& inputs, const juce::StringArray& names);

    /** --port ID|NAME: the device at an output position, or the devices of an output name. */
    static juce::Array<DeviceEndpoint> byPort (const Ports& outputs, const Ports& inputs, const juce::String& port);

    /** True for a --port argument that is a position (digits only). */
    static bool isPosition (const juce::String& port);
};
