// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SysexCodec.h"

#include "core/WireFormat.h"

namespace sysex
{
namespace
{
// Builds the messages an update sends and reads the ones a device returns. Builders wrap header
// bytes in 0xf0 and 0xf7, and split payload bytes, lengths and counts into nibbles so that each
// fits the seven bits a SysEx data byte has. Readers lean on one another: data and dataSize rest
// on isSysEx, isDeviceMessage on both, and the parsers on isDeviceMessage plus a length test
// before they index further. No state is kept between calls, so they have no required order.
Bytes message (std::initializer_list<std::uint8_t> data)
{
    Bytes bytes;
    bytes.reserve (data.size() + 2);
    bytes.push_back (wire::sysexStart);

    for (auto byte : data)
        bytes.push_back (byte);

    bytes.push_back (wire::sysexEnd);
    return bytes;
}

// Yields eight data bytes whatever the value: 300 is 0x0000012c, so it becomes 02 0c 00 01 00 00
// 00 00.
void appendNibblesOf (Bytes& bytes, std::uint32_t value)
{
    // Little-endian bytes, each high nibble first.
    for (int shift = 0; shift < 32; shift += 8)
    {
        const auto byte = (std::uint8_t) (value >> shift);
        bytes.push_back ((std::uint8_t) (byte >> 4));
        bytes.push_back ((std::uint8_t) (byte & 0x0f));
    }
}
} // namespace

Bytes toNibbles (const std::uint8_t* bytes, std::size_t count)
{
    Bytes nibbles;
    nibbles.reserve (count * 2);

    for (std::size_t i = 0; i < count; ++i)
    {
        nibbles.push_back ((std::uint8_t) (bytes[i] >> 4));
        nibbles.push_back ((std::uint8_t) (bytes[i] & 0x0f));
    }

    return nibbles;
}

Bytes handshakeRequest()
{
    return message ({ wire::universalNonRealTime, wire::deviceId, wire::opHandshake });
}

Bytes startMessage (std::uint32_t payloadLength, std::uint32_t packetCount)
{
    Bytes bytes { wire::sysexStart, wire::universalNonRealTime, wire::deviceId, wire::opStart };
    appendNibblesOf (bytes, payloadLength);
    appendNibblesOf (bytes, packetCount);
    bytes.push_back (wire::sysexEnd);
    return bytes;
}

// The last packet is as long as the others: with 300 payload bytes and a packet size of 128,
// packet 2 covers positions 256 to 383, which is 44 payload bytes and 84 zeros.
Bytes dataPacket (const std::uint8_t* payload, std::uint32_t payloadLength,
                  std::uint16_t packetSize, std::int32_t packetIndex)
{
    // Widened before multiplying, since 65535 times an index of 40000 no longer fits 32 signed
    // bits.
    const auto first = (std::int64_t) packetSize * packetIndex; // first payload byte of the packet

    Bytes bytes;
    bytes.reserve (2 * (std::size_t) packetSize + 8);
    bytes.insert (bytes.end(), { wire::sysexStart, wire::universalNonRealTime, wire::deviceId, wire::opData,
                                 (std::uint8_t) (packetIndex & wire::packetIndexMask) });

    // A sum of nibbles, not bytes, kept modulo 256: bytes 0x12 and 0xff give 1 + 2 + 15 + 15 = 33
    // = 0x21, sent as 2 then 1.
    std::uint8_t checksum = 0;

    for (std::int64_t position = first; position < first + packetSize; ++position)
    {
        const auto byte = (payload != nullptr && position >= 0 && position < (std::int64_t) payloadLength)
                              ? payload[position]
                              : (std::uint8_t) 0;
        const auto high = (std::uint8_t) (byte >> 4), low = (std::uint8_t) (byte & 0x0f);
        bytes.push_back (high);
        bytes.push_back (low);
        checksum = (std::uint8_t) (checksum + high + low);
    }

    bytes.push_back ((std::uint8_t) (checksum >> 4));
    bytes.push_back ((std::uint8_t) (checksum & 0x0f));
    bytes.push_back (wire::sysexEnd);
    return bytes;
}

Bytes endMessage()
{
    return message ({ wire::universalNonRealTime, wire::deviceId, wire::opEnd, wire::endMarker });
}

std::uint32_t packetsNeeded (std::uint32_t length, std::uint16_t size) noexcept
{
    // Whole-number arithmetic: a single-precision quotient loses the last partial packet
    // of a large payload.
    if (size == 0)
        return 0;

    // Rounds up: 300 bytes at 128 give (300 + 127) / 128 = 3. The sum is 64 bits wide because a
    // length near the 32-bit top would wrap.
    return (std::uint32_t) (((std::uint64_t) length + size - 1) / size);
}

//==============================================================================
bool Message::isSysEx() const noexcept
{
    // At least two bytes are required, or the subtraction in dataSize would wrap.
    return bytes != nullptr && size >= 2 && bytes[0] == wire::sysexStart;
}

const std::uint8_t* Message::data() const noexcept
{
    return isSysEx() ? bytes + 1 : nullptr;
}

std::size_t Message::dataSize() const noexcept
{
    return isSysEx() ? size - 2 : 0; // without 0xf0 and the closing 0xf7
}

bool isDeviceMessage (Message message) noexcept
{
    return message.dataSize() >= 2 && message.data()[1] == wire::deviceId;
}

std::optional<HandshakeReply> parseHandshakeReply (Message message)
{
    if (! isDeviceMessage (message) || message.dataSize() < (std::size_t) wire::handshakeReplySize)
        return std::nullopt;

    const auto* data = message.data();

    if (data[2] != wire::opHandshake)
        return std::nullopt;

    HandshakeReply reply;
    const auto* name = data + wire::replyNameOffset;
    std::size_t length = 0;

    while (length < (std::size_t) wire::deviceNameSize && name[length] != 0)
        ++length;

    reply.name.assign ((const char*) name, length);

    const auto* size = data + wire::replyPacketSizeOffset;
    // Low byte first, high nibble first: 384 is 0x0180 and arrives as 8, 0, 0, 1, giving 128 | 0 |
    // 0 | 256.
    reply.packetSize = (std::uint16_t) ((size[0] << 4) | size[1] | (size[2] << 12) | (size[3] << 8));
    return reply;
}

bool isAcknowledgement (Message message) noexcept
{
    if (! isDeviceMessage (message) || message.dataSize() < 4)
        return false;

    const auto* data = message.data();
    return data[2] == wire::opReply && data[3] == wire::acknowledge;
}

std::optional<DataPacketMarks> dataPacketMarks (Message message) noexcept
{
    // 0x7e 0x48 0x04, the index byte, the nibbles, two checksum nibbles.
    if (! isDeviceMessage (message) || message.dataSize() < 6)
        return std::nullopt;

    const auto* data = message.data();
    const auto size = message.dataSize();

    if (data[0] != wire::universalNonRealTime || data[2] != wire::opData)
        return std::nullopt;

    return DataPacketMarks { data[3], (std::uint8_t) ((data[size - 2] << 4) | (data[size - 1] & 0x0f)) };
}

std::string messageName (Message message)
{
    if (! isDeviceMessage (message) || message.dataSize() < 3 || message.data()[0] != wire::universalNonRealTime)
        return {};

    const auto* data = message.data();

    switch (data[2])
    {
        // Request and reply share an operation byte; the request has just three data bytes, so the
        // length tells them apart.
        case wire::opHandshake: return message.dataSize() == 3 ? "handshake request" : "handshake reply";
        case wire::opStart:     return "start";
        case wire::opData:      return message.dataSize() > 3 ? "data packet, index byte " + std::to_string (data[3]) : "";
        case wire::opEnd:       return "end";
        // A reply too short to hold a status byte counts as a refusal too.
        case wire::opReply:     return isAcknowledgement (message) ? "acknowledgement" : "refusal";
        default:                return {};
    }
}
} // namespace sysex
