// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

/** Adds bytes to the image's 8-bit additive checksum. */
std::uint8_t addToChecksum (std::uint8_t sum, const std::uint8_t* bytes, std::size_t count) noexcept;
