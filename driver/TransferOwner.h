// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "driver/TransferCommand.h"

/** Whoever runs an update: observes every command the driver posts, and may hold a step.

    postTransferCommand is called on the message thread, from inside the driver (startUpdate,
    a step, the timer, a reply being judged). An implementation only queues the command, so
    that it is seen later on the message thread, in the order posted; it never calls back
    into the driver from inside this call.

    The steps (commandSendStart, commandSendNextPacket, commandReset) the driver takes
    itself, each right after the owner has seen its command: mayTakeStep is asked first,
    and stepTaken told after. */
class TransferOwner
{
public:
    virtual ~TransferOwner() = default;

    virtual void postTransferCommand (TransferCommand command) = 0;

    /** Called on the message thread just before the driver takes a step: false holds it.
        A held step is taken later with FirmwareUpdate::takeStep, or dropped by a reset. */
    virtual bool mayTakeStep (TransferCommand) { return true; }
    /** Called on the message thread once the driver has taken a step it did not hold. */
    virtual void stepTaken (TransferCommand) {}
};
