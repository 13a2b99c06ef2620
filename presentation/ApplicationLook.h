// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "presentation/CustomLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application-wide presentation, set up before any window is built: the
    translation table for the display language, then the CustomLookAndFeel as the
    framework's default look and feel, in that order. The application holds one from
    its initialise to its shutdown; tests build one before a panel, in the language
    they need. */
class ApplicationLook
{
public:
    explicit ApplicationLook (const juce::String& displayLanguage);
    /** Unregisters the look and feel (when it is still the default) before it goes. */
    ~ApplicationLook();

    CustomLookAndFeel& getLookAndFeel() noexcept { return *lookAndFeel; }

private:
    std::unique_ptr<CustomLookAndFeel> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationLook)
};
