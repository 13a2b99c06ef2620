#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's whole content: file choice, Update, results. */
class MainContentComponent : public juce::Component
{
public:
    MainContentComponent();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};
