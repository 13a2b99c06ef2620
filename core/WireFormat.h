// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

/** The bytes of the device protocol: universal non-real-time SysEx for device id 0x48.
    The codec and the simulated device both spell messages with these names. */
namespace wire
{
constexpr std::uint8_t sysexStart = 0xf0;
constexpr std::uint8_t sysexEnd   = 0xf7;

constexpr std::uint8_t universalNonRealTime = 0x7e;
constexpr std::uint8_t deviceId             = 0x48;

// The third data byte of every message names what it is.
constexpr std::uint8_t opHandshake = 0x01;
constexpr std::uint8_t opStart     = 0x02;
constexpr std::uint8_t opReply     = 0x03;
constexpr std::uint8_t opData      = 0x04;
constexpr std::uint8_t opEnd       = 0x05;

/** The reply byte after opReply that acknowledges; any other value refuses. */
constexpr std::uint8_t acknowledge = 0x7f;
/** The data byte after opEnd. */
constexpr std::uint8_t endMarker = 0x7b;

/** The handshake reply's data bytes: 0x7e 0x48 0x01, the device name, two bytes the
    updater does not interpret, then the packet size as four nibbles (bits 7-4, 3-0,
    15-12, 11-8). */
constexpr int deviceNameSize        = 16;
constexpr int replyNameOffset       = 3;
constexpr int replyUninterpreted    = 2;
constexpr int replyPacketSizeOffset = replyNameOffset + deviceNameSize + replyUninterpreted;
constexpr int handshakeReplySize    = replyPacketSizeOffset + 4;

/** A data packet's index byte holds the packet index modulo 128. */
constexpr std::uint8_t packetIndexMask = 0x7f;
} // namespace wire
