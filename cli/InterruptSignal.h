// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/ExitCode.h"

#include <atomic>

/** The signals that stop an update, while it is in scope: SIGINT (Ctrl-C), SIGTERM,
    SIGHUP and SIGPIPE; on Windows Ctrl+C, Ctrl+Break, the console window closing, log-off
    and shut-down. The first one only records the exit code it stands for, for the message
    thread to act on; a second SIGINT, SIGTERM or SIGHUP ends the program at once, as it
    would without this. SIGPIPE stays caught, so that writes to a closed standard output
    fail instead of ending the program before it has told its result. The previous
    handling comes back when it goes out of scope. */
class InterruptSignal
{
public:
    InterruptSignal();
    ~InterruptSignal();

    /** 0 until a signal came; then the exit code of the first one (exitInterrupted,
        exitTerminated, exitHangUp or exitOutputClosed). Safe to read from any thread. */
    static const std::atomic<int>& flag() noexcept;

private:
    InterruptSignal (const InterruptSignal&) = delete;
    InterruptSignal& operator= (const InterruptSignal&) = delete;
};
