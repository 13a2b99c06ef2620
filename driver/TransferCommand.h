// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/** What the driver asks of its owner (TransferOwner::postTransferCommand). */
enum TransferCommand
{
    commandUpdateSucceeded = 0,
    commandUpdateError     = 1,
    commandUpdateTimeout   = 2,
    commandDeviceNotFound  = 3,
    commandShowProgress    = 4,
    commandSendStart       = 5,
    commandSendNextPacket  = 6,
    commandReset           = 8
};
