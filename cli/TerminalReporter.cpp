// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TerminalReporter.h"

namespace
{
constexpr int barWidth = 24;
constexpr double redrawIntervalMs = 100.0;

juce::String rateText (double bytesPerSecond)
{
    if (bytesPerSecond >= 1024.0 * 1024.0)
        return juce::String (bytesPerSecond / (1024.0 * 1024.0), 1) + " MiB/s";

    if (bytesPerSecond >= 1024.0)
        return juce::String (bytesPerSecond / 1024.0, 1) + " KiB/s";

    return juce::String ((int) bytesPerSecond) + " B/s";
}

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

juce::String TerminalReporter::progressLine (const TransferProgress& progress)
{
    const auto percent = progress.percent();
    const auto filled = percent * barWidth / 100;

    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", barWidth - filled) + "] "
         + (juce::String (percent) + "%").paddedLeft (' ', 4) + "  "
         + juce::String (progress.packetsDone) + "/" + juce::String (progress.packets) + " packets  "
         + rateText (progress.bytesPerSecond()) + "  "
         + durationText (progress.secondsLeft()) + " left";
}

void TerminalReporter::devicePortsFound (const DevicePorts& ports)
{
    endProgressLine();
    TextReporter::devicePortsFound (ports);
}

void TerminalReporter::transferStarted (const TransferStart& start)
{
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
    const auto line = progressLine (progress);

    // Back to the line's start; spaces wipe what a longer previous line left.
    out << '\r' << line.toStdString() << std::string ((size_t) juce::jmax (0, lastWidth - line.length()), ' ');
    out.flush();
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
    lineOpen = false;
    lastWidth = 0;
}
