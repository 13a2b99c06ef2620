// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "driver/TransferOwner.h"

#include <atomic>
#include <memory>

namespace juce
{
/** The framework's own step of its message loop (defined in each platform's messaging
    code; MessageManager::runDispatchLoop calls it), for a driver without a window that
    runs the loop itself. With false it blocks until one message has been dispatched,
    where runDispatchLoopUntil sleeps a millisecond whenever the queue is momentarily
    empty, that is once a packet; with true it dispatches what is pending and answers
    false when nothing was. */
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** A TransferOwner without a window: each command and result posted, from whatever
    thread, is handed to handleTransferCommand or handleTransferResult on the message
    thread, in the order posted.
    Commands still queued when the owner is deleted are dropped, as the framework
    drops a component's command messages once the component is gone. */
class AsyncTransferOwner : public TransferOwner
{
public:
    AsyncTransferOwner();
    ~AsyncTransferOwner() override;

    void postTransferCommand (TransferCommand command) final;
    void postTransferResult (const UpdateResult& result) final;

protected:
    /** Called on the message thread. */
    virtual void handleTransferCommand (TransferCommand command) = 0;
    virtual void handleTransferResult (const UpdateResult& result) = 0;

private:
    // Shared with the queued calls; cleared (on the message thread) when the owner goes.
    std::shared_ptr<std::atomic<AsyncTransferOwner*>> alive;
};
