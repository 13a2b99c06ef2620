// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "driver/TransferCommand.h"

/** Whoever drives the engine: receives every command the engine posts.

    Called on the message thread, from inside the engine (startUpdate, a step, the timer,
    a reply being judged). An implementation only queues the command, so that it is
    acted on later on the message thread, in the order posted; it never calls back
    into the engine from inside this call. */
class TransferOwner
{
public:
    virtual ~TransferOwner() = default;

    virtual void postTransferCommand (TransferCommand command) = 0;
};
