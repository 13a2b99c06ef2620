// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** How the port layer names a port, per platform, so that the driver's exact-name
    rule finds a device connected the usual way there.

    linuxSequencer: the ALSA sequencer lists a USB (or other hardware) MIDI device
    as a card client named after the device, with ports "<device> MIDI 1", "<device>
    MIDI 2"... A card client's port (client number 16 to 127; the framework's
    identifier is "<client>-<port>") is presented by the core's card rule
    (device_names::cardPortName): "<X> MIDI 1" as "<X> MIDI". Every other port keeps
    its name: a program's own port (client 128 or above), a card's other ports, and
    "<X> 2 MIDI 1" (another device) becomes "<X> 2 MIDI", never "<X> MIDI".

    wineOverAlsa: Wine, which runs the Windows build on Linux, shows a sequencer port
    as "<client> - <port>" where that fits in 31 bytes, and by the port's name alone
    otherwise. A port of the client named after it, "<X> - <X> MIDI 1" or "<X> - <X>
    MIDI", is presented as "<X> MIDI", and so is "<X> MIDI 1" (no " - ") where its first
    form would not have fitted; every other name is kept.

    asListed: the names as the platform lists them (Windows itself). */
enum class PortNamingRule
{
    linuxSequencer,
    wineOverAlsa,
    asListed
};

juce::String presentedPortName (const juce::MidiDeviceInfo& port, PortNamingRule rule);

/** The rule of the platform this build runs on (Windows: wineOverAlsa under Wine);
    each platform's folder defines it. */
PortNamingRule platformPortNamingRule();

/** The ports with their names presented by the platform's rule; identifiers as listed. */
juce::Array<juce::MidiDeviceInfo> presentedPorts (juce::Array<juce::MidiDeviceInfo> ports);
