// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Keeps a top-level window's picture current where the display gives no
    vertical blank.

    On Windows the framework holds every repaint until its vertical-blank
    thread reports a blank of the window's monitor. Under Wine, over many
    remote desktops and in some virtual machines that blank never comes, and
    the window would keep its first picture. There, this has the window's peer
    draw what is pending, at most about 30 times a second, whenever no blank
    came since the repaint was asked for. It runs only while repaints are
    pending: an idle window costs nothing. On other platforms the framework
    repaints by itself and this does nothing. */
class RepaintFallback
{
public:
    explicit RepaintFallback (juce::Component& topLevelWindow);
    ~RepaintFallback();

private:
    class Pump;
    std::unique_ptr<Pump> pump;

    JUCE_DECLARE_NON_COPYABLE (RepaintFallback)
};
