// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/ExitCode.h"

#include <atomic>

/** The signals that stop an update, while it is in scope: SIGINT (Ctrl-C), SIGTERM and
    SIGHUP; on Windows Ctrl+C, Ctrl+Break, the console window closing, log-off and
    shut-down. The first one only records the exit code it stands for, for the message
    thread to act on; a second one ends the program at once, as it would without this.
    A reader of standard output that goes away is no stop: see
    Console::keepRunningWhenOutputCloses. The previous handling comes back when it goes
    out of scope. */
class InterruptSignal
{
public:
    InterruptSignal();
    ~InterruptSignal();

    /** 0 until a signal came; then the exit code of the first one (exitInterrupted,
        exitTerminated or exitHangUp). Safe to read from any thread. */
    static const std::atomic<int>& flag() noexcept;

private:
    InterruptSignal (const InterruptSignal&) = delete;
    InterruptSignal& operator= (const InterruptSignal&) = delete;
};
