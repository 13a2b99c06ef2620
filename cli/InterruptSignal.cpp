// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/InterruptSignal.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <csignal>
#endif

namespace
{
std::atomic<int> raised { 0 };
static_assert (std::atomic<int>::is_always_lock_free, "set from a signal handler");

/** Records the signal's code unless one came before it; true for the first. One atomic
    step, so that of two signals at once exactly one is first. */
bool raise (ExitCode code) noexcept
{
    int none = 0;
    return raised.compare_exchange_strong (none, (int) code); // the first signal names the stop
}

#if JUCE_WINDOWS
std::atomic<bool> inScope { false };

BOOL WINAPI onConsoleControl (DWORD type)
{
    switch (type)
    {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        {
            // Runs on a thread of its own, one for each press: the first press is ours, a
            // second one (even at the same moment) the system's.
            return raise (exitInterrupted) ? TRUE : FALSE;
        }

        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The system ends the process once this returns: wait (a few seconds at
            // most, which it allows) for the update to stop and tell its result.
            raise (type == CTRL_CLOSE_EVENT ? exitHangUp : exitTerminated);

            for (int i = 0; i < 400 && inScope.load(); ++i)
                Sleep (10);

            return TRUE;

        default:
            return FALSE;
    }
}
#else
struct Caught { int signal; ExitCode code; struct sigaction previous; };

Caught caught[] {
    { SIGINT,  exitInterrupted, {} },
    { SIGTERM, exitTerminated,  {} },
    { SIGHUP,  exitHangUp,      {} },
};

void onSignal (int signal)
{
    for (const auto& c : caught)
        if (c.signal == signal)
            raise (c.code); // all a signal handler may safely do here
}
#endif
} // namespace

InterruptSignal::InterruptSignal()
{
    raised = 0;

   #if JUCE_WINDOWS
    inScope = true;
    SetConsoleCtrlHandler (onConsoleControl, TRUE);
   #else
    for (auto& c : caught)
    {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = (int) SA_RESETHAND; // a second one ends the program at once
        sigaction (c.signal, &action, &c.previous);
    }
   #endif
}

InterruptSignal::~InterruptSignal()
{
   #if JUCE_WINDOWS
    inScope = false;
    SetConsoleCtrlHandler (onConsoleControl, FALSE);
   #else
    for (auto& c : caught)
        sigaction (c.signal, &c.previous, nullptr);
   #endif
}

const std::atomic<int>& InterruptSignal::flag() noexcept
{
    return raised;
}
