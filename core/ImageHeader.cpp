// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ImageHeader.h"

#include "core/Checksum.h"
#include "core/DeviceNames.h"

#include <algorithm>

namespace image_file
{
namespace
{
// Each offset is the sum of the field sizes before it, and the last 16 bytes end at 48.
// headerBytes writes without offsets, so its order of fields must match these.
constexpr std::size_t lengthOffset = 4, reserved1Offset = 8, versionOffset = 10, reserved2Offset = 12,
                      checksumOffset = 14, namesOffset = 16, reserved3Offset = 32;

template <typename Number>
Number readLittleEndian (const std::uint8_t* bytes, std::size_t size, std::size_t offset) noexcept
{
    // Checked before any byte is read: a two-byte field at offset 10 needs at least 12 bytes.
    if (size < offset + sizeof (Number))
        return 0; // a field cut short holds no number

    Number value = 0;

    // Runs from the last byte, the most significant, down to the first. The bytes 03 01 give 0x01,
    // then 0x0103.
    for (std::size_t i = sizeof (Number); i-- > 0;)
        value = static_cast<Number> ((value << 8) | bytes[offset + i]);

    return value;
}

template <typename Number>
void writeLittleEndian (Bytes& out, Number value)
{
    // The mirror of readLittleEndian: the lowest byte goes out first, so 0x0103 becomes 03 01.
    for (std::size_t i = 0; i < sizeof (Number); ++i)
        out.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
}

void readField (std::uint8_t* field, std::size_t fieldSize, const std::uint8_t* bytes, std::size_t size,
                std::size_t offset) noexcept
{
    // The test must come before the subtraction, which is unsigned and would wrap for a size below
    // the offset. With 20 bytes and the names at 16, four bytes are copied and the other twelve
    // keep the zeros the header began with.
    if (size > offset)
        std::copy_n (bytes + offset, std::min (fieldSize, size - offset), field);
}

bool isAsciiSpace (char c) noexcept
{
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    // Comparing directly keeps the locale out of it, and bytes above 127 are never taken for white
    // space.
    return c == ' ' || (c >= '\t' && c <= '\r');
}
} // namespace

ImageHeader parseHeader (const std::uint8_t* bytes, std::size_t size) noexcept
{
    ImageHeader header;

    if (bytes == nullptr)
        return header;

    header.magic         = readLittleEndian<std::uint32_t> (bytes, size, 0);
    header.payloadLength = readLittleEndian<std::uint32_t> (bytes, size, lengthOffset);
    header.reserved1     = readLittleEndian<std::uint16_t> (bytes, size, reserved1Offset);
    header.version       = readLittleEndian<std::uint16_t> (bytes, size, versionOffset);
    header.reserved2     = readLittleEndian<std::uint16_t> (bytes, size, reserved2Offset);
    header.checksum      = readLittleEndian<std::uint16_t> (bytes, size, checksumOffset);
    readField (header.deviceNames, sizeof (header.deviceNames), bytes, size, namesOffset);
    readField (header.reserved3, sizeof (header.reserved3), bytes, size, reserved3Offset);
    return header;
}

Bytes headerBytes (const ImageHeader& header)
{
    Bytes out;
    out.reserve (headerSize);
    writeLittleEndian (out, header.magic);
    writeLittleEndian (out, header.payloadLength);
    writeLittleEndian (out, header.reserved1);
    writeLittleEndian (out, header.version);
    writeLittleEndian (out, header.reserved2);
    writeLittleEndian (out, header.checksum);
    out.insert (out.end(), std::begin (header.deviceNames), std::end (header.deviceNames));
    out.insert (out.end(), std::begin (header.reserved3), std::end (header.reserved3));
    return out;
}

bool payloadFits (const ImageHeader& header, std::uint64_t fileLength) noexcept
{
    // The left test guards the right one, whose unsigned subtraction would wrap for a file shorter
    // than a header. A file of 148 bytes holds a payload of up to 100; bytes left over after the
    // payload do not count against it.
    return fileLength >= headerSize && header.payloadLength <= fileLength - headerSize;
}

// The first test that fails names the verdict, so the order decides what the user is told: a
// 10-byte file is too short, whatever its first bytes are.
ImageVerdict judgeHeader (const ImageHeader& header, std::uint64_t fileLength) noexcept
{
    // A header cut short describes no payload at all, not an empty one.
    if (fileLength < headerSize)
        return ImageVerdict::tooShort;

    if (header.magic != magic)
        return ImageVerdict::wrongMagic;

    // A device may erase itself for a start message of no packets.
    if (header.payloadLength == 0)
        return ImageVerdict::emptyPayload;

    if (! payloadFits (header, fileLength))
        return ImageVerdict::payloadPastEnd;

    return ImageVerdict::valid;
}

ImageVerdict judge (const ImageHeader& header, std::uint64_t fileLength, std::uint8_t payloadSum) noexcept
{
    const auto verdict = judgeHeader (header, fileLength);

    if (verdict != ImageVerdict::valid)
        return verdict;

    // Only the low byte of the stored field takes part: a field of 0x1234 matches a payload sum of
    // 0x34.
    return payloadSum == storedChecksum (header) ? ImageVerdict::valid : ImageVerdict::checksumMismatch;
}

ImageVerdict judgeBytes (const std::uint8_t* bytes, std::size_t size) noexcept
{
    // A null pointer becomes an empty image, which is judged too short below, before any offset is
    // added to the pointer.
    if (bytes == nullptr)
        size = 0;

    const auto header = parseHeader (bytes, size);
    const auto verdict = judgeHeader (header, size);

    if (verdict != ImageVerdict::valid)
        return verdict; // the payload is not all there: nothing to sum

    // The header verdict has shown that payloadLength bytes lie after the header, so the sum stays
    // inside the buffer. It starts from 0 and leaves out both the header and anything after the
    // payload.
    return judge (header, size, addToChecksum (0, bytes + headerSize, header.payloadLength));
}

const char* verdictText (ImageVerdict verdict) noexcept
{
    switch (verdict)
    {
        case ImageVerdict::valid:            return "valid";
        case ImageVerdict::unreadable:       return "unreadable";
        case ImageVerdict::tooShort:         return "too short";
        case ImageVerdict::wrongMagic:       return "wrong magic";
        case ImageVerdict::emptyPayload:     return "empty payload";
        case ImageVerdict::payloadPastEnd:   return "payload past the end of the file";
        case ImageVerdict::checksumMismatch: return "checksum mismatch";
    }

    // Reached only by a value that is none of the enumerators. Without a default case, compilers
    // can warn when a new verdict has no text.
    return "";
}

std::string deviceNameText (const ImageHeader& header)
{
    const auto name = device_names::decode (header.deviceNames, deviceNamesSize);
    const auto first = std::find_if_not (name.begin(), name.end(), isAsciiSpace);
    auto end = name.end();

    while (end > first && isAsciiSpace (end[-1]))
        --end;

    return std::string (first, end);
}

std::string versionText (const ImageHeader& header)
{
    // Each byte is printed as a decimal number of its own: 0x0103 is "1.3" and 0x010a is "1.10",
    // not "1.1".
    return std::to_string (header.version >> 8) + "." + std::to_string (header.version & 0xff);
}

std::string description (const std::string& deviceNameText, const ImageHeader& header)
{
    // front() needs a name to be there, and split gives at least one even for an empty text.
    // "AB-1;AB-2" with version 0x0103 becomes "AB-1 1.3".
    return device_names::split (deviceNameText).front() + " " + versionText (header);
}
} // namespace image_file
