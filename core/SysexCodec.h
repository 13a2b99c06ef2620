// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/** The device's messages as whole SysEx messages (0xf0 ... 0xf7) on plain bytes.
    Pure functions: the update session decides what to send when. */
namespace sysex
{
/** Each byte becomes two data bytes, high nibble first. */
Bytes toNibbles (const std::uint8_t* bytes, std::size_t count);

Bytes handshakeRequest();
Bytes startMessage (std::uint32_t payloadLength, std::uint32_t packetCount);

/** Packet k carries payload bytes [Pk, Pk + P) as nibbles (2P data bytes) and a nibble
    checksum; positions past the payload are sent as 0. Encoded one packet at a time, so
    a payload is never held twice. */
Bytes dataPacket (const std::uint8_t* payload, std::uint32_t payloadLength,
                  std::uint16_t packetSize, std::int32_t packetIndex);
Bytes endMessage();

/** How many data packets of `size` payload bytes a payload takes (0 for size 0). */
std::uint32_t packetsNeeded (std::uint32_t length, std::uint16_t size) noexcept;

/** A received message as it came off the port (status byte first). */
struct Message
{
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;

    bool isSysEx() const noexcept;
    /** The bytes between 0xf0 and the closing 0xf7 (none for other messages). */
    const std::uint8_t* data() const noexcept;
    std::size_t dataSize() const noexcept;
};

/** A SysEx message addressed with the device's id: something the device said. */
bool isDeviceMessage (Message message) noexcept;

struct HandshakeReply
{
    /** The name field up to its first zero byte, as sent. */
    std::string name;
    std::uint16_t packetSize = 0;
};

std::optional<HandshakeReply> parseHandshakeReply (Message message);
bool isAcknowledgement (Message message) noexcept;

/** What a data packet carries besides its payload: the index byte (the packet index
    modulo 128) and the checksum its last two data bytes spell; none for a message that
    is not a data packet with room for both. */
struct DataPacketMarks
{
    std::uint8_t indexByte = 0;
    std::uint8_t checksum = 0;
};

std::optional<DataPacketMarks> dataPacketMarks (Message message) noexcept;

/** What a message is, in words for logs: "handshake request", "start", "data packet,
    index byte 3" (the index modulo 128, as the wire carries it), "end"; for what a device
    says, "acknowledgement", "handshake reply" or "refusal"; empty for anything else. */
std::string messageName (Message message);
} // namespace sysex
