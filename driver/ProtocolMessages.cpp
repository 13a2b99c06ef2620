// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/ProtocolMessages.h"

#include "core/SysexCodec.h"
#include "core/WireFormat.h"

// The framework's message types around the protocol core's codec: the bytes are spelt
// in one place only.
namespace
{
// The constructor copies the bytes, so the codec's temporary may go once this returns.
juce::MidiMessage toMessage (const Bytes& bytes)
{
    return juce::MidiMessage (bytes.data(), (int) bytes.size());
}

// Borrows the message's own storage, so the message must outlive the view.
sysex::Message viewOf (const juce::MidiMessage& message)
{
    return { message.getRawData(), (std::size_t) message.getRawDataSize() };
}
} // namespace

ByteArray toNibbles (const juce::uint8* bytes, int count)
{
    // A negative count must stop here: cast to std::size_t, -1 would become a huge length.
    if (count <= 0)
        return {};

    // 0x12 0xAB comes back as 0x01 0x02 0x0A 0x0B, twice the count.
    const auto nibbles = sysex::toNibbles (bytes, (std::size_t) count);
    return ByteArray (nibbles.data(), (int) nibbles.size());
}

juce::MidiMessage makeHandshakeRequest()
{
    return toMessage (sysex::handshakeRequest());
}

juce::MidiMessage makeStartMessage (juce::uint32 payloadLength, juce::uint32 packetCount)
{
    return toMessage (sysex::startMessage (payloadLength, packetCount));
}

// With 600 payload bytes and a packetSize of 256, packetIndex 2 covers bytes 512 to 767: 88 real
// ones, then 168 zeros, each sent as two nibbles.
juce::MidiMessage makeDataPacket (const juce::uint8* payload, juce::uint32 payloadLength,
                                  juce::uint16 packetSize, juce::int32 packetIndex)
{
    return toMessage (sysex::dataPacket (payload, payloadLength, packetSize, packetIndex));
}

juce::MidiMessage makeEndMessage()
{
    return toMessage (sysex::endMessage());
}

bool isDeviceMessage (const juce::MidiMessage& message)
{
    return sysex::isDeviceMessage (viewOf (message));
}

bool parseHandshakeReply (const juce::MidiMessage& message, juce::String& name, juce::uint16& packetSize)
{
    const auto view = viewOf (message);
    const auto reply = sysex::parseHandshakeReply (view);

    // Returns before either output is written, so on failure name and packetSize keep the caller's
    // values.
    if (! reply)
        return false;

    // The whole name field as the framework reads text, byte-order marks included.
    name = juce::String::createStringFromData (view.data() + wire::replyNameOffset, wire::deviceNameSize);
    packetSize = reply->packetSize;
    return true;
}

bool isAcknowledgement (const juce::MidiMessage& message)
{
    return sysex::isAcknowledgement (viewOf (message));
}
