// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

/** The 48-byte little-endian header at the start of a firmware image file. */
struct ImageHeader
{
    std::uint32_t magic = 0;
    std::uint32_t payloadLength = 0;
    std::uint16_t reserved1 = 0;
    std::uint16_t version = 0;        // high byte major, low byte minor
    std::uint16_t reserved2 = 0;
    std::uint16_t checksum = 0;       // only the low byte is the checksum
    std::uint8_t deviceNames[16] {};
    std::uint8_t reserved3[16] {};
};

/** Why an image is judged as it is; only `valid` may be sent. */
enum class ImageVerdict
{
    valid,
    unreadable,        // the file cannot be opened
    tooShort,          // fewer bytes than a whole header
    wrongMagic,        // does not start with "FRMW"
    emptyPayload,      // the header announces no payload: nothing a device could install
    payloadPastEnd,    // the header announces more payload than the file holds
    checksumMismatch   // the payload's sum differs from the stored checksum
};

/** How an image file's bytes are read and judged, whoever holds them (a file, a page's memory). */
namespace image_file
{
constexpr std::size_t headerSize = 48;
constexpr std::uint32_t magic = 0x574d5246; // "FRMW" read little-endian
constexpr std::size_t deviceNamesSize = sizeof (ImageHeader::deviceNames);

/** The header in the first `size` bytes. A number field the bytes do not hold whole reads
    as zero; the byte fields keep what is there and read as zero after it. */
ImageHeader parseHeader (const std::uint8_t* bytes, std::size_t size) noexcept;

/** The 48 header bytes as parseHeader reads them back. */
Bytes headerBytes (const ImageHeader& header);

/** The checksum the header stores: the low byte of its field. */
inline std::uint8_t storedChecksum (const ImageHeader& header) noexcept
{
    return static_cast<std::uint8_t> (header.checksum & 0xff);
}

/** The payload the header announces lies inside a file of this length. */
bool payloadFits (const ImageHeader& header, std::uint64_t fileLength) noexcept;

/** Everything but the checksum: `valid` here means the payload is there to be summed. */
ImageVerdict judgeHeader (const ImageHeader& header, std::uint64_t fileLength) noexcept;

/** The verdict once the announced payload has been summed whole. */
ImageVerdict judge (const ImageHeader& header, std::uint64_t fileLength, std::uint8_t payloadSum) noexcept;

/** The verdict of a whole image held in memory; never reads past `size`. */
ImageVerdict judgeBytes (const std::uint8_t* bytes, std::size_t size) noexcept;

/** A short English description of a verdict, e.g. "checksum mismatch". */
const char* verdictText (ImageVerdict verdict) noexcept;

/** The device-name field as text: its bytes up to the first zero, ASCII white space
    trimmed at both ends. */
std::string deviceNameText (const ImageHeader& header);

/** The version as text: major "." minor, without leading zeros. */
std::string versionText (const ImageHeader& header);

/** The one-line description of an image: the first name of its device-name text, a space,
    the version, e.g. "AB-1 1.3". */
std::string description (const std::string& deviceNameText, const ImageHeader& header);
} // namespace image_file
