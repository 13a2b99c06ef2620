// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/** Whether this Windows build runs under Wine (known by the wine_get_version export
    of its ntdll, which Windows does not have). */
bool isRunningUnderWine();

/** Under Wine, lets its ALSA MIDI driver's notification thread end, as the driver's
    unloading does, and waits (a moment at most) until it has. That thread waits inside
    the host's sound library; a process ended while it is there faults on its way out,
    and ends with a segmentation fault instead of its exit code. */
void endWineMidiNotifications();
