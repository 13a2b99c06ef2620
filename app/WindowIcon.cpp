// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowIcon.h"

#if ! JUCE_WINDOWS
 #include <WindowIconData.h>
#endif

// Decodes the PNG built into the program and sets it on the peer; on Windows the body compiles to
// nothing.
void WindowIcon::applyTo ([[maybe_unused]] juce::ComponentPeer& peer)
{
   #if ! JUCE_WINDOWS
    peer.setIcon (juce::ImageFileFormat::loadFrom (WindowIconData::icon128_png,
                                                   (size_t) WindowIconData::icon128_pngSize));
   #endif
}
