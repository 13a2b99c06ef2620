// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The device protocol: universal non-real-time SysEx with device id 0x48.
    Pure functions; the transfer engine decides what to send when. */

using ByteArray = juce::Array<juce::uint8>;

/** Each byte becomes two data bytes, high nibble first. */
ByteArray toNibbles (const juce::uint8* bytes, int count);

juce::MidiMessage makeHandshakeRequest();
juce::MidiMessage makeStartMessage (juce::uint32 payloadLength, juce::uint32 packetCount);

/** Packet k carries payload bytes [Pk, Pk + P) as nibbles (2P data bytes); positions
    past the payload are sent as 0. Encoded per packet, so a payload is never held twice. */
juce::MidiMessage makeDataPacket (const juce::uint8* payload, juce::uint32 payloadLength,
                                  juce::uint16 packetSize, juce::int32 packetIndex);
juce::MidiMessage makeEndMessage();

bool isDeviceMessage (const juce::MidiMessage& message);
bool parseHandshakeReply (const juce::MidiMessage& message, juce::String& name, juce::uint16& packetSize);
bool isAcknowledgement (const juce::MidiMessage& message);
