// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

/** Ctrl-C while it is in scope: SIGINT, or Ctrl+C / Ctrl+Break in a Windows console.
    The first one only sets a flag, for the message thread to act on; a second one ends
    the program at once, as Ctrl-C does without this. The previous handling comes back
    when it goes out of scope. */
class InterruptSignal
{
public:
    InterruptSignal();
    ~InterruptSignal();

    /** Raised since this was installed. Safe to read from any thread. */
    static const std::atomic<bool>& flag() noexcept;

private:
    InterruptSignal (const InterruptSignal&) = delete;
    InterruptSignal& operator= (const InterruptSignal&) = delete;
};
