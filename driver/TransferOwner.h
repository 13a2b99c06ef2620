// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "driver/TransferCommand.h"
#include "core/UpdateResult.h"

/** Whoever runs an update: observes every command the driver posts and the update's
    result, and may hold a step.

    postTransferCommand and postTransferResult are called on the message thread, from
    inside the driver. An implementation only queues what it is given, so that it is seen
    later on the message thread, in the order posted; it never calls back into the driver
    from inside these calls.

    The steps (commandSendStart, commandSendNextPacket, commandReset) the driver takes
    itself, in the same call that posts them, once mayTakeStep has said yes. */
class TransferOwner
{
public:
    virtual ~TransferOwner() = default;

    virtual void postTransferCommand (TransferCommand command) = 0;
    /** Once per update, after its last command: how it ended, as the core has it. An
        update the owner's own reset stops has no result. */
    virtual void postTransferResult (const UpdateResult& result) = 0;

    /** Asked on the message thread just before the driver takes a step, with the step's
        command already posted: false holds it. Only a question: it changes nothing and
        never calls the driver. A held step is taken later with FirmwareUpdate::takeStep,
        or dropped by a reset. */
    virtual bool mayTakeStep (TransferCommand) const { return true; }
};
