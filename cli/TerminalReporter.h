// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/TextReporter.h"

#include <functional>

/** Text for a person at a terminal: during a transfer, one progress line redrawn in
    place (bar, percent, packets done and total, bytes a second, time left), never wider
    than the terminal, so that it never wraps. Redrawn at most ten times a second, and
    always at the end, so drawing never slows a transfer. */
class TerminalReporter : public TextReporter
{
public:
    /** columns: the terminal's width at each redraw (0: unknown, taken as 80). */
    TerminalReporter (std::ostream& standardOutput, std::ostream& standardError,
                      std::function<int()> columns = [] { return 80; });

    void devicePortsFound (const DevicePorts& ports) override;
    void transferStarted (const TransferStart& start) override;
    void transferProgressed (const TransferProgress& progress) override;
    void finished (ExitCode code, const juce::String& message) override;

    /** The progress line's text, without the carriage return that redraws it, in fewer
        than `columns` characters (a character in the last column wraps on some
        terminals): the bar narrows, then the rate and the time left go. */
    static juce::String progressLine (const TransferProgress& progress, int columns = 80);

private:
    void endProgressLine();

    std::function<int()> columns;
    bool lineOpen = false;
    int lastWidth = 0;
    double lastDrawn = 0.0;
};
