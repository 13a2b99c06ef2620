// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Checksum.h"

#include <algorithm>

std::uint8_t addToChecksum (std::uint8_t sum, const std::uint8_t* bytes, std::size_t count) noexcept
{
    // A wide total in blocks the compiler can vectorise; 2^24 bytes of 255 still fit 32 bits.
    constexpr std::size_t block = std::size_t (1) << 24;

    for (std::size_t done = 0; done < count; done += block)
    {
        const auto end = std::min (count, done + block);
        std::uint32_t total = 0;

        for (std::size_t i = done; i < end; ++i)
            total += bytes[i];

        sum = (std::uint8_t) (sum + total);
    }

    return sum;
}
