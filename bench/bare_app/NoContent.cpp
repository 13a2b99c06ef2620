// SPDX-License-Identifier: GPL-3.0-or-later
#include "BareApplication.h"

// BareApp's window stays empty, whatever the command line says.
std::unique_ptr<juce::Component> BareApplication::makeWindowContent (const juce::StringArray&)
{
    return nullptr;
}
