// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ParentConsole.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS && JUCE_MINGW
 #include <cstdio>
 #include <windows.h>

namespace
{
/** True when the process was given this standard handle: a file, a pipe or a
    device. The C runtime's descriptor can't tell: MinGW's keeps a valid one
    with no handle behind it, and writes to it are lost. */
bool isRedirected (DWORD standardHandle)
{
    const auto handle = GetStdHandle (standardHandle);

    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;

    // A device of no known type still answers; a stale handle fails.
    SetLastError (NO_ERROR);
    return GetFileType (handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}
} // namespace

void attachToParentConsole()
{
    // Asked before attaching: attaching gives the process console handles
    // where it had none.
    const auto outputRedirected = isRedirected (STD_OUTPUT_HANDLE);
    const auto errorRedirected = isRedirected (STD_ERROR_HANDLE);

    if (AttachConsole (ATTACH_PARENT_PROCESS) == 0)
        return; // started from the desktop: the log lines are simply lost

    if (! outputRedirected) std::freopen ("CONOUT$", "w", stdout);
    if (! errorRedirected)  std::freopen ("CONOUT$", "w", stderr);
}
#else
void attachToParentConsole() {}
#endif
