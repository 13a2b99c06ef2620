// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

/** Bytes as the protocol core takes and gives them: whole MIDI messages, payloads. */
using Bytes = std::vector<std::uint8_t>;
