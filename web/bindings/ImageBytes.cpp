// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/bindings/ImageBytes.h"

#include "transfer/protocol/Checksum.h"
#include "transfer/protocol/DeviceNames.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr std::uint8_t magic[] { 'F', 'R', 'M', 'W' };
constexpr std::uint32_t lengthOffset = 4, minorOffset = 10, majorOffset = 11, checksumOffset = 14;
constexpr std::uint32_t namesOffset = 16, namesSize = 16;

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
} // namespace

std::uint32_t ImageBytes::payloadLength() const noexcept
{
    if (size < lengthOffset + 4)
        return 0;
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | bytes[lengthOffset + (std::uint32_t) i];
    return length;
}

std::string ImageBytes::deviceNameText() const
{
    if (size <= namesOffset)
        return {};
    const auto field = reinterpret_cast<const char*> (bytes + namesOffset);
    const auto available = std::min (namesSize, size - namesOffset);
    std::string text (field, strnlen (field, available));
    const auto first = std::find_if_not (text.begin(), text.end(), isSpace);
    const auto last = std::find_if_not (text.rbegin(), text.rend(), isSpace).base();
    return first < last ? std::string (first, last) : std::string();
}

bool ImageBytes::isValid() const noexcept
{
    if (size < headerSize || std::memcmp (bytes, magic, sizeof magic) != 0)
        return false;
    const auto length = payloadLength();
    if (length > size - headerSize)
        return false; // the header promises more than the file holds
    return addToChecksum (0, bytes + headerSize, length) == bytes[checksumOffset];
}

std::string ImageBytes::description() const
{
    const auto names = device_names::split (deviceNameText());
    const auto major = size > majorOffset ? bytes[majorOffset] : 0;
    const auto minor = size > minorOffset ? bytes[minorOffset] : 0;
    return (names.empty() ? std::string() : names.front()) + " " + std::to_string (major) + "." + std::to_string (minor);
}

StartRequest ImageBytes::startRequest() const
{
    StartRequest request;
    request.deviceNameText = deviceNameText();
    request.announcedLength = payloadLength();
    request.expectedChecksum = size > checksumOffset ? bytes[checksumOffset] : 0;
    request.payloadRead = size >= headerSize && request.announcedLength <= size - headerSize;
    if (request.payloadRead)
        request.payload.assign (bytes + headerSize, bytes + headerSize + request.announcedLength);
    return request;
}
