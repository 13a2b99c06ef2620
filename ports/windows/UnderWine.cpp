// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnderWine.h"

#include <windows.h>

// Looks the export up on the first call only; later calls return the stored answer.
bool isRunningUnderWine()
{
    static const bool underWine = []
    {
        auto* ntdll = GetModuleHandleW (L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
    }();
    return underWine;
}
