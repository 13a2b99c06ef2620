// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's icon on its window. On Windows every window of the program shows
    the executable's icon resource already; elsewhere (X11) a window has no icon
    until it is handed one, for the title bar, the task bar and window switchers. */
namespace WindowIcon
{
/** Hands the window's native peer the icon; does nothing on Windows or without a peer.
    Call it again should the window's peer be recreated. */
void applyTo (juce::Component& window);
} // namespace WindowIcon
