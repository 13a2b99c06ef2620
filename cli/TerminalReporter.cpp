// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TerminalReporter.h"

namespace
{
// Widths count the characters between the brackets. If fewer than narrowestBar would fit,
// progressLine shortens the text behind the bar instead.
constexpr int barWidth = 24, narrowestBar = 10;
constexpr double redrawIntervalMs = 100.0;

juce::String rateText (double bytesPerSecond)
{
    if (bytesPerSecond >= 1024.0 * 1024.0)
        return juce::String (bytesPerSecond / (1024.0 * 1024.0), 1) + " MiB/s";

    if (bytesPerSecond >= 1024.0)
        return juce::String (bytesPerSecond / 1024.0, 1) + " KiB/s";

    return juce::String ((int) bytesPerSecond) + " B/s";
}

// A negative time stands for one that cannot be told. Others are rounded to whole seconds, and
// hours appear from 3600 on: 59.6 gives "1:00", and 3725.4 gives "1:02:05", its minutes padded to
// two digits because an hour stands before them.
juce::String durationText (double seconds)
{
    if (seconds < 0.0)
        return "--:--";

    const auto whole = (juce::int64) (seconds + 0.5);
    const auto minutes = juce::String ((whole / 60) % 60).paddedLeft ('0', whole >= 3600 ? 2 : 1);
    const auto secs = juce::String (whole % 60).paddedLeft ('0', 2);
    return (whole >= 3600 ? juce::String (whole / 3600) + ":" : juce::String()) + minutes + ":" + secs;
}
} // namespace

TerminalReporter::TerminalReporter (std::ostream& standardOutput, std::ostream& standardError, std::function<int()> width)
    : TextReporter (standardOutput, standardError), columns (std::move (width))
{
}

juce::String TerminalReporter::progressLine (const TransferProgress& progress, int width)
{
    const auto room = (width > 0 ? width : 80) - 1;
    const auto percent = progress.percent();
    const auto counts = (juce::String (percent) + "%").paddedLeft (' ', 4) + "  "
                      + juce::String (progress.packetsDone) + "/" + juce::String (progress.packets) + " packets";
    const auto rate = "  " + rateText (progress.bytesPerSecond());
    const auto left = "  " + durationText (progress.secondsLeft()) + " left";

    // What goes first when the terminal is narrow: the bar's width, the rate, the time left.
    for (const auto& tail : { counts + rate + left, counts + left, counts })
    {
        // The 3 is for the two brackets and the space. At width 40, room is 39: with " 45%  9/20
        // packets" (18 characters), a rate of 12 and a time of 11, the first tail leaves nothing
        // and the second leaves 7, so the third is taken with a bar of 18, 39 characters in all.
        const auto bar = juce::jmin (barWidth, room - tail.length() - 3);

        if (bar >= narrowestBar)
        {
            // Integer division rounds down, so the last '#' appears at 100 percent and not before:
            // 45 percent of 18 gives 8.
            const auto filled = percent * bar / 100;
            return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", bar - filled) + "] " + tail;
        }
    }

    // Not even the narrowest bar fits: the counts stand alone, cut to the room there is.
    return counts.trimStart().substring (0, juce::jmax (0, room));
}

void TerminalReporter::devicePortsFound (const DevicePorts& ports)
{
    endProgressLine();
    TextReporter::devicePortsFound (ports);
}

void TerminalReporter::transferStarted (const TransferStart& start)
{
    // An earlier progress line must be closed first, or the base class's text would run on behind
    // it.
    endProgressLine();
    TextReporter::transferStarted (start);
    lastDrawn = 0.0;
}

void TerminalReporter::transferProgressed (const TransferProgress& progress)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto last = progress.packetsDone >= progress.packets;

    if (lineOpen && ! last && now - lastDrawn < redrawIntervalMs)
        return;

    lastDrawn = now;
    const auto line = progressLine (progress, columns ? columns() : 0);

    // Back to the line's start; spaces wipe what a longer previous line left.
    out << '\r' << line.toStdString() << std::string ((size_t) juce::jmax (0, lastWidth - line.length()), ' ');
    out.flush();
    checkOutput();
    lastWidth = line.length();
    lineOpen = true;
}

void TerminalReporter::finished (ExitCode code, const juce::String& message)
{
    endProgressLine();
    TextReporter::finished (code, message);
}

void TerminalReporter::endProgressLine()
{
    if (! lineOpen)
        return;

    out << '\n';
    out.flush();
    checkOutput();
    lineOpen = false;
    lastWidth = 0;
}
