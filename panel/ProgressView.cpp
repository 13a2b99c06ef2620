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
    addAndMakeVisible (progressBar);
}

void ProgressView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (veilColour));
}

void ProgressView::resized()
{
    progressBar.setBounds (20, getHeight() / 2 - 10, getWidth() - 40, 27);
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
