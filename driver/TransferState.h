// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

/** Which reply the engine is waiting for. */
enum TransferState : std::int32_t
{
    stateHandshake = 0,
    stateStart     = 1,
    stateData      = 2,
    stateEnd       = 3,
    stateIdle      = 4
};
