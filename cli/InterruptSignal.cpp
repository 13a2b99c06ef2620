// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/InterruptSignal.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <csignal>
#endif

namespace
{
std::atomic<bool> raised { false };
static_assert (std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#if JUCE_WINDOWS
BOOL WINAPI onConsoleControl (DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;

    // Runs on a thread of its own: the first press is ours, a second one the system's.
    return raised.exchange (true) ? FALSE : TRUE;
}
#else
struct sigaction previousAction;

void onInterrupt (int)
{
    raised.store (true); // all a signal handler may safely do here
}
#endif
} // namespace

InterruptSignal::InterruptSignal()
{
    raised = false;

   #if JUCE_WINDOWS
    SetConsoleCtrlHandler (onConsoleControl, TRUE);
   #else
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);
    action.sa_flags = (int) SA_RESETHAND; // a second Ctrl-C ends the program at once
    sigaction (SIGINT, &action, &previousAction);
   #endif
}

InterruptSignal::~InterruptSignal()
{
   #if JUCE_WINDOWS
    SetConsoleCtrlHandler (onConsoleControl, FALSE);
   #else
    sigaction (SIGINT, &previousAction, nullptr);
   #endif
}

const std::atomic<bool>& InterruptSignal::flag() noexcept
{
    return raised;
}
