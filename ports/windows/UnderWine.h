// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/** Whether this Windows build runs under Wine (known by the wine_get_version export
    of its ntdll, which Windows does not have). */
bool isRunningUnderWine();
