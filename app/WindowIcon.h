// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's icon on its window. On Windows every window of the program shows
    the executable's icon resource already; elsewhere (X11) a window has no icon
    until it is handed one, for the title bar, the task bar and window switchers. */
namespace WindowIcon
{
/** Hands a native peer the icon; does nothing on Windows. Call it for every peer
    the window gets, as soon as it is made: the framework shows a window from
    more places than setVisible(), and makes a new peer whenever the window's
    style changes. */
void applyTo (juce::ComponentPeer& peer);
} // namespace WindowIcon
