// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/** A deliberately simple, independent reading of image bytes and reply bytes,
    written straight from the file and message layouts, for the fuzzers to hold
    the real code against. */
namespace reference
{
inline std::uint32_t le32 (const std::uint8_t* d, size_t size, size_t offset)
{
    if (size < offset + 4)
        return 0;
    return (std::uint32_t) d[offset] | ((std::uint32_t) d[offset + 1] << 8)
         | ((std::uint32_t) d[offset + 2] << 16) | ((std::uint32_t) d[offset + 3] << 24);
}

inline std::uint16_t le16 (const std::uint8_t* d, size_t size, size_t offset)
{
    return size < offset + 2 ? 0 : (std::uint16_t) (d[offset] | (d[offset + 1] << 8));
}

inline bool imageIsValid (const std::uint8_t* d, size_t size)
{
    if (size < 4 || d[0] != 'F' || d[1] != 'R' || d[2] != 'M' || d[3] != 'W')
        return false;

    const auto length = (std::uint64_t) le32 (d, size, 4);

    if (size < 48 || length == 0 || length > size - 48)
        return false; // an empty payload is nothing to install

    std::uint8_t sum = 0;
    for (std::uint64_t i = 0; i < length; ++i)
        sum = (std::uint8_t) (sum + d[48 + i]);

    return sum == (std::uint8_t) le16 (d, size, 14);
}

/** The name field up to its first zero byte, when it is plain printable ASCII; else false. */
inline bool asciiName (const std::uint8_t* d, size_t size, std::string& name)
{
    name.clear();
    for (size_t i = 16; i < 32 && i < size && d[i] != 0; ++i)
    {
        if (d[i] < 0x20 || d[i] > 0x7e)
            return false;
        name.push_back ((char) d[i]);
    }
    return true;
}

inline std::string trimmed (const std::string& s)
{
    const auto first = s.find_first_not_of (' ');
    if (first == std::string::npos)
        return {};
    return s.substr (first, s.find_last_not_of (' ') - first + 1);
}

inline std::string versionText (const std::uint8_t* d, size_t size)
{
    const auto version = le16 (d, size, 10);
    return std::to_string (version >> 8) + "." + std::to_string (version & 0xff);
}
} // namespace reference
