// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnderWine.h"

#include <windows.h>
#include <mmsystem.h>
#include <tlhelp32.h>

#include <vector>

bool isRunningUnderWine()
{
    static const bool underWine = []
    {
        auto* ntdll = GetModuleHandleW (L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
    }();
    return underWine;
}

namespace
{
/** This process's threads that Wine's ALSA MIDI driver named as its notification thread. */
std::vector<HANDLE> openWineMidiNotifyThreads()
{
    using GetDescription = HRESULT (WINAPI*) (HANDLE, PWSTR*);
    const auto getDescription = reinterpret_cast<GetDescription> (
        reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"kernel32.dll"), "GetThreadDescription")));
    std::vector<HANDLE> found;
    const auto snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);

    if (getDescription == nullptr || snapshot == INVALID_HANDLE_VALUE)
        return found;

    THREADENTRY32 entry {};
    entry.dwSize = sizeof (entry);

    for (auto more = Thread32First (snapshot, &entry); more; more = Thread32Next (snapshot, &entry))
    {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId())
            continue;

        if (auto thread = OpenThread (SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID))
        {
            PWSTR description = nullptr;
            const auto named = SUCCEEDED (getDescription (thread, &description)) && description != nullptr
                            && lstrcmpW (description, L"winealsa_midi_notify") == 0;
            LocalFree (description);
            if (named)
                found.push_back (thread);
            else
                CloseHandle (thread);
        }
    }

    CloseHandle (snapshot);
    return found;
}
} // namespace

void endWineMidiNotifications()
{
    using DriverProc = LRESULT (CALLBACK*) (DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);
    const auto driver = GetModuleHandleW (L"winealsa.drv");
    const auto driverProc = driver != nullptr ? reinterpret_cast<DriverProc> (
                                reinterpret_cast<void*> (GetProcAddress (driver, "DriverProc")))
                                              : nullptr;

    if (driverProc == nullptr)
        return;

    const auto threads = openWineMidiNotifyThreads();
    driverProc (0, nullptr, DRV_FREE, 0, 0); // the driver's release: its notification thread returns

    for (auto thread : threads)
    {
        WaitForSingleObject (thread, 2000);
        CloseHandle (thread);
    }
}
