// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/Reporter.h"

#include <functional>

/** Text for a person or a log, in one of three modes:
    - lines: plain lines for a pipe, a file or a log, no control characters at all;
      progress is one line at every tenth of the transfer.
    - terminal: the same lines, but during a transfer one progress line redrawn in place
      (bar, percent, packets done and total, bytes a second, time left), never wider
      than the terminal, so that it never wraps. Redrawn at most ten times a second, and
      always at the end, so drawing never slows a transfer.
    - quiet (--quiet): nothing on standard output.
    In every mode an error, and a warning, is its one line on standard error. */
class TextReporter : public Reporter
{
public:
    enum class Mode { lines, terminal, quiet };

    /** columns: the terminal's width at each redraw (0: unknown, taken as 80). */
    TextReporter (std::ostream& standardOutput, std::ostream& standardError, Mode mode = Mode::lines,
                  std::function<int()> columns = [] { return 80; });

    void portsListed (const PortListing& ports) override;
    void imageInspected (const ImageReport& report) override;
    void imagePacked (const ImageFacts& packed) override;
    void imageChosen (const ImageFacts& image) override;
    void devicePortsFound (const DevicePorts& ports) override;
    void transferStarted (const TransferStart& start) override;
    void transferProgressed (const TransferProgress& progress) override;
    void summarised (const std::vector<DeviceOutcome>& devices) override;
    void finished (ExitCode code, const juce::String& message) override;

    /** The terminal's progress line, without the carriage return that redraws it, in
        fewer than `columns` characters (a character in the last column wraps on some
        terminals): the bar narrows, then the rate and the time left go. */
    static juce::String progressLine (const TransferProgress& progress, int columns = 80);

private:
    void writeLine (const juce::String& line);
    void redrawProgressLine (const TransferProgress& progress);
    void endProgressLine();

    const Mode mode;
    std::function<int()> columns;
    int lastTenth = -1;
    // The terminal's progress line.
    bool lineOpen = false;
    int lastWidth = 0;
    double lastDrawn = 0.0;
};
