// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ParentConsole.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS && JUCE_MINGW
 #include <cstdio>
 #include <io.h>
 #include <windows.h>

void attachToParentConsole()
{
    if (AttachConsole (ATTACH_PARENT_PROCESS) == 0)
        return; // started from the desktop: the log lines are simply lost

    // A redirect to a file or pipe has already given these a valid descriptor.
    if (_fileno (stdout) < 0) std::freopen ("CONOUT$", "w", stdout);
    if (_fileno (stderr) < 0) std::freopen ("CONOUT$", "w", stderr);
}
#else
void attachToParentConsole() {}
#endif
