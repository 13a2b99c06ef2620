// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnderWine.h"

#include <windows.h>
#include <mmsystem.h>
#include <tlhelp32.h>

#include <cwchar>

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

namespace
{
/** A thread of this process by the description its creator gave it, opened for waiting
    on; nullptr when there is none. */
HANDLE openOwnThreadNamed (const wchar_t* description)
{
    using GetThreadDescriptionFunction = HRESULT (WINAPI*) (HANDLE, PWSTR*);
    // Declared by newer headers only; Wine's kernel32 exports it.
    const auto getDescription = reinterpret_cast<GetThreadDescriptionFunction> (
        reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"kernel32.dll"), "GetThreadDescription")));

    if (getDescription == nullptr)
        return nullptr;

    const auto snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);

    if (snapshot == INVALID_HANDLE_VALUE)
        return nullptr;

    HANDLE found = nullptr;
    THREADENTRY32 entry {};
    entry.dwSize = sizeof (entry);

    for (auto more = Thread32First (snapshot, &entry); more && found == nullptr; more = Thread32Next (snapshot, &entry))
    {
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;

        auto thread = OpenThread (SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);

        if (thread == nullptr)
            continue;

        PWSTR name = nullptr;

        if (SUCCEEDED (getDescription (thread, &name)) && name != nullptr && std::wcscmp (name, description) == 0)
            found = thread;
        else
            CloseHandle (thread);

        LocalFree (name);
    }

    CloseHandle (snapshot);
    return found;
}
} // namespace

void endWineMidiNotifications()
{
    auto* driver = GetModuleHandleW (L"winealsa.drv");

    if (driver == nullptr)
        return;

    using DriverProcFunction = LRESULT (CALLBACK*) (DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);
    const auto driverProc = reinterpret_cast<DriverProcFunction> (
        reinterpret_cast<void*> (GetProcAddress (driver, "DriverProc")));

    if (driverProc == nullptr)
        return;

    // The name the thread gives itself as it starts. Found before it is told to end, and
    // again after: on a busy machine it may not have run yet, then name itself and wait
    // just before the driver is freed. One that starts after that never waits.
    const auto* name = L"winealsa_midi_notify";
    auto thread = openOwnThreadNamed (name);
    driverProc (0, nullptr, DRV_FREE, 0, 0);

    if (thread == nullptr)
        thread = openOwnThreadNamed (name);

    if (thread != nullptr)
    {
        WaitForSingleObject (thread, 2000); // a bound against a hang only: it ends at once
        CloseHandle (thread);
    }
}
