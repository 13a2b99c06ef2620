// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The two platform dialogs the panel runs, both synchronous: choosing an
    image file and showing a result. Tests put a scripted stand-in here. */
class NativeDialogs
{
public:
    virtual ~NativeDialogs() = default;

    /** Returns false when the user cancels; otherwise stores the chosen file. */
    virtual bool chooseFileToOpen (const juce::String& title, juce::File& chosen) = 0;

    /** A modal box with the title, the message and a single OK button. */
    virtual void showInfo (const juce::String& title, const juce::String& message) = 0;

    /** The platform's own dialogs, through the framework. */
    static NativeDialogs& platform();
};
