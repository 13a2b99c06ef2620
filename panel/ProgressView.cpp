// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/ProgressView.h"

namespace
{
constexpr juce::uint32 veilColour = 0xaa000000;
constexpr int refreshHz = 30;
}

ProgressView::ProgressView (const std::atomic<double>& progress)
    : source (progress)
{
    setWantsKeyboardFocus (true);

    // Hidden until the first transfer shows it: the framework's bar runs a timer
    // from the moment it is visible, which a window nobody has used yet needs not.
    addChildComponent (progressBar);
}

void ProgressView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (veilColour));
}

void ProgressView::resized()
{
    progressBar.setBounds (20, getHeight() / 2 - 10, getWidth() - 40, 27);
}

bool ProgressView::keyPressed (const juce::KeyPress&)
{
    return true; // nothing under the veil may act on a key, nor move the focus to what could
}

void ProgressView::visibilityChanged()
{
    // Only worth polling while someone can see the bar.
    if (isVisible())
    {
        timerCallback();
        startTimerHz (refreshHz);
    }
    else
    {
        stopTimer();
    }
}

void ProgressView::timerCallback()
{
    shownProgress = source.load();
}
