// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** Writes every log message as one plain line on standard output. */
class MyLogger : public juce::Logger
{
public:
    MyLogger() = default;

protected:
    void logMessage (const juce::String& message) override;
};
