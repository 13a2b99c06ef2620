// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** The translucent veil with a progress bar that covers the panel during a transfer.
    While shown it takes every click meant for the controls beneath it, and every key:
    the panel gives it the keyboard focus, and it swallows what it gets. */
class ProgressView : public juce::Component,
                     private juce::Timer
{
public:
    explicit ProgressView (const std::atomic<double>& progress);

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void visibilityChanged() override;
    void timerCallback() override;

    // The bar reads a plain double on the message thread; the driver writes
    // an atomic on the MIDI thread, so a message-thread copy sits between them.
    const std::atomic<double>& source;
    double shownProgress = 0.0;

public:
    /** Declared after the copy it is bound to, which it reads when constructed. */
    juce::ProgressBar progressBar { shownProgress };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressView)
};
