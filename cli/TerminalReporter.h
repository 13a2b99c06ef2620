// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/TextReporter.h"

/** Text for a person at a terminal: during a transfer, one progress line redrawn in
    place (bar, percent, packets done and total, bytes a second, time left). Redrawn at
    most ten times a second, and always at the end, so drawing never slows a transfer. */
class TerminalReporter : public TextReporter
{
public:
    using TextReporter::TextReporter;

    void devicePortsFound (const DevicePorts& ports) override;
    void transferStarted (const TransferStart& start) override;
    void transferProgressed (const TransferProgress& progress) override;
    void finished (ExitCode code, const juce::String& message) override;

    /** The progress line's text, without the carriage return that redraws it. */
    static juce::String progressLine (const TransferProgress& progress);

private:
    void endProgressLine();

    bool lineOpen = false;
    int lastWidth = 0;
    double lastDrawn = 0.0;
};
