// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A top-level component on a stand-in desktop window, so that its children
    count as showing and can take the keyboard focus without an X server.
    Nothing is drawn on screen; paint through snapshots as usual. */
class HeadlessWindow : public juce::Component
{
public:
    HeadlessWindow();
    ~HeadlessWindow() override;

protected:
    juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindow) override;
};
