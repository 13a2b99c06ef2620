// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/AsyncTransferOwner.h"

#include <juce_events/juce_events.h>

AsyncTransferOwner::AsyncTransferOwner()
    : alive (std::make_shared<std::atomic<AsyncTransferOwner*>> (this))
{
}

AsyncTransferOwner::~AsyncTransferOwner()
{
    alive->store (nullptr);
}

void AsyncTransferOwner::postTransferCommand (TransferCommand command)
{
    // The framework's queue keeps posting order across threads, as postCommandMessage does.
    juce::MessageManager::callAsync ([target = alive, command]
    {
        if (auto* owner = target->load())
            owner->handleTransferCommand (command);
    });
}

void AsyncTransferOwner::postTransferResult (const UpdateResult& result)
{
    juce::MessageManager::callAsync ([target = alive, result]
    {
        if (auto* owner = target->load())
            owner->handleTransferResult (result);
    });
}
