// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/PortNaming.h"

namespace
{
// The sequencer numbers a card's clients from 16; programs' own clients from 128.
constexpr int firstCardClient = 16;
constexpr int firstUserClient = 128;

// Accepts only "client-port" with digits on both sides of the first "-" and a client from 16 to
// 127: "24-0" passes, while "128-0", "24" and "hw-0" do not.
bool isCardClientPort (const juce::String& identifier)
{
    const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);

    // Three digits are enough for every card client, and the cap keeps getIntValue far from
    // overflowing.
    if (client.isEmpty() || port.isEmpty() || ! client.containsOnly ("0123456789") || ! port.containsOnly ("0123456789")
        || client.length() > 3)
        return false;

    const auto number = client.getIntValue();
    return number >= firstCardClient && number < firstUserClient;
}
} // namespace

juce::String presentedPortName (const juce::MidiDeviceInfo& port, PortNamingRule rule)
{
    const juce::String firstPortSuffix (" MIDI 1");

    // The length test demands something before the suffix, so a port named just " MIDI 1" keeps
    // its name.
    if (rule == PortNamingRule::linuxSequencer && isCardClientPort (port.identifier)
        && port.name.endsWith (firstPortSuffix) && port.name.length() > firstPortSuffix.length())
        return port.name.dropLastCharacters (2); // "<X> MIDI 1" -> "<X> MIDI"

    return port.name;
}

PortNamingRule platformPortNamingRule()
{
   #if JUCE_LINUX
    return PortNamingRule::linuxSequencer;
   #else
    return PortNamingRule::asListed;
   #endif
}
