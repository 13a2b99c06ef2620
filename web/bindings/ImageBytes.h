// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ImageHeader.h"
#include "core/UpdateSession.h"

#include <cstdint>
#include <string>

/** A firmware image as the page holds it: the whole file's bytes in memory, read and
    judged by the protocol core as the window program reads and judges a file. */
struct ImageBytes
{
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;

    ImageHeader header() const noexcept;
    std::uint32_t payloadLength() const noexcept;
    /** The name field up to its first zero byte, white space trimmed at both ends. */
    std::string deviceNameText() const;
    ImageVerdict verdict() const noexcept;
    /** "AB-1 1.3": the first device name and the version. */
    std::string description() const;
    /** What the update session needs to start, read from these bytes. */
    StartRequest startRequest() const;
};
