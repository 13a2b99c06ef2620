// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The device protocol's messages as the framework's MidiMessage: the core's codec
    (core/SysexCodec.h) spells the bytes, these only wrap them, for the command line's
    transcript and the tests. The driver sends the core's bytes as they are; the port
    layer's SysExAssembler joins whatever SysEx comes in, knowing nothing of the protocol. */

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
