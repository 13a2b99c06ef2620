// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/** Points standard output and error at the console the program was started
    from, unless they are already redirected. The framework does this itself on
    Windows except in MinGW builds, so this fills that gap; elsewhere it does nothing. */
void attachToParentConsole();
