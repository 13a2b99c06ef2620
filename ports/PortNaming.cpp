// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/PortNaming.h"

#include "ports/SequencerAddress.h"
#include "core/DeviceNames.h"

namespace
{
const juce::String portSuffix (device_names::portSuffix);
const juce::String firstPortSuffix (device_names::firstCardPortSuffix);

bool isCardClientPort (const juce::String& identifier)
{
    const auto address = SequencerAddress::fromIdentifier (identifier);
    return address && address->isHardware();
}

// Wine's ALSA driver names a port "<client> - <port>" only where that fits in its 31
// bytes, and the port's name alone otherwise.
constexpr size_t wineNameBytes = 31;
const juce::String wineSeparator (" - ");

/** "<X> - <X> MIDI 1" or "<X> - <X> MIDI": "<X>"; "<X> MIDI 1" where the first would
    not have fitted: "<X>"; anything else: empty. */
juce::String wineDevice (const juce::String& name)
{
    for (const auto& suffix : { firstPortSuffix, portSuffix })
    {
        if (! name.endsWith (suffix))
            continue;

        const auto both = name.dropLastCharacters (suffix.length()); // "<X> - <X>"
        const auto half = (both.length() - 3) / 2;

        if (half > 0 && both.length() == 2 * half + 3 && both.substring (half, half + 3) == wineSeparator
            && both.substring (0, half) == both.substring (half + 3))
            return both.substring (0, half);
    }

    // A name with Wine's separator is its first form; any other, the port's name alone.
    if (name.endsWith (firstPortSuffix) && ! name.contains (wineSeparator))
    {
        const auto device = name.dropLastCharacters (firstPortSuffix.length());
        const auto bothBytes = device.getNumBytesAsUTF8() + wineSeparator.getNumBytesAsUTF8() + name.getNumBytesAsUTF8();

        if (device.isNotEmpty() && bothBytes > wineNameBytes && name.getNumBytesAsUTF8() <= wineNameBytes)
            return device;
    }

    return {};
}
} // namespace

juce::String presentedPortName (const juce::MidiDeviceInfo& port, PortNamingRule rule)
{
    if (rule == PortNamingRule::wineOverAlsa)
    {
        const auto device = wineDevice (port.name);
        return device.isEmpty() ? port.name : device + portSuffix;
    }

    if (rule == PortNamingRule::linuxSequencer && isCardClientPort (port.identifier))
        return juce::String::fromUTF8 (device_names::cardPortName (port.name.toStdString()).c_str());

    return port.name;
}

// Works on its own copy of the list; identifiers stay untouched, so they can still be used to open
// the port.
juce::Array<juce::MidiDeviceInfo> presentedPorts (juce::Array<juce::MidiDeviceInfo> ports)
{
    const auto rule = platformPortNamingRule();

    for (auto& port : ports)
        port.name = presentedPortName (port, rule);

    return ports;
}
