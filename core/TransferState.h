// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

/** Which reply an update waits for. The first five values are the window program's,
    as FirmwareUpdate::getState reports them; stateFindingDevice is the core's own moment
    between a start and the scan of the ports, which the driver reports as idle. */
enum TransferState : std::int32_t
{
    stateHandshake     = 0,
    stateStart         = 1,
    stateData          = 2,
    stateEnd           = 3,
    stateIdle          = 4, // no update, or its result is out
    stateFindingDevice = 5
};
