// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/ApplicationLook.h"

#include "presentation/Localisation.h"

ApplicationLook::ApplicationLook (const juce::String& displayLanguage)
{
    // The table first: every text set from here on, by any window, is translated.
    Localisation::setUpLanguage (displayLanguage);

    lookAndFeel = std::make_unique<CustomLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
}

ApplicationLook::~ApplicationLook()
{
    if (&juce::Desktop::getInstance().getDefaultLookAndFeel() == lookAndFeel.get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
