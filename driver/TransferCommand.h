// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/** What the driver tells its owner as an update goes (TransferOwner::postTransferCommand);
    the result comes on its own (TransferOwner::postTransferResult). */
enum TransferCommand
{
    commandShowProgress    = 4,
    commandSendStart       = 5,
    commandSendNextPacket  = 6,
    commandReset           = 8
};
