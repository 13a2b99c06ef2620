// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/** Whether this Windows build runs under Wine (known by the wine_get_version export
    of its ntdll, which Windows does not have). */
bool isRunningUnderWine();

/** Under Wine, ends the notification thread of Wine's ALSA MIDI driver as the driver's
    own unload does, and waits (briefly) until it has gone. Wine stops every thread it
    still finds when a process ends, and stopping that one where it waits faults, so a
    program that ends itself calls this first, once its MIDI ports are closed: no MIDI
    works in the process afterwards. Does nothing where the driver is not loaded. */
void endWineMidiNotifications();
