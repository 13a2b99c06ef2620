// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/UnderWine.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

// Detects Wine by the wine_get_version export of ntdll.dll, looked up once and then remembered;
// builds for other platforms return false.
bool isRunningUnderWine()
{
   #if JUCE_WINDOWS
    static const bool underWine = []
    {
        auto* ntdll = GetModuleHandleW (L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
    }();
    return underWine;
   #else
    return false;
   #endif
}
