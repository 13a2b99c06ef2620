// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TextReporter.h"

namespace
{
// The mask keeps the low byte, so a negative int cannot spread to eight digits; 5 gives "0x05".
juce::String hexByte (int value)
{
    return "0x" + juce::String::toHexString (value & 0xff).paddedLeft ('0', 2);
}

// Name and colon are padded to 16 characters so that the values line up in a column; a longer name
// would push its value to the right, not be cut.
juce::String field (const juce::String& name, const juce::String& value)
{
    return (name + ":").paddedRight (' ', 16) + value;
}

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

TextReporter::TextReporter (std::ostream& standardOutput, std::ostream& standardError, Mode m, std::function<int()> width)
    : Reporter (standardOutput, standardError), mode (m), columns (std::move (width))
{
}

void TextReporter::writeLine (const juce::String& line)
{
    if (mode == Mode::quiet)
        return;

    out << (portPrefix() + line).toStdString() << '\n';
    out.flush();
    checkOutput();
}

void TextReporter::portsListed (const PortListing& ports)
{
    // Shared by both directions. matches runs parallel to names, index for index, and is consulted
    // only when an image was given. The number shown is the port's place in its own list, counted
    // from 0, so an output and an input of one device may carry different numbers.
    auto list = [this, &ports] (const char* title, const juce::StringArray& names, const juce::Array<bool>& matches)
    {
        writeLine (title);

        if (names.isEmpty())
            writeLine ("  none");

        for (int i = 0; i < names.size(); ++i)
            writeLine ("  " + juce::String (i).paddedLeft (' ', 2) + "  " + printable (names[i])
                       + (ports.imageGiven && matches[i] ? "  <- the image's device" : ""));
    };

    list ("Outputs:", ports.outputs, ports.outputMatches);
    list ("Inputs:", ports.inputs, ports.inputMatches);
}

void TextReporter::imageInspected (const ImageReport& report)
{
    const auto& check = report.check;
    const auto& header = check.header;
    const auto valid = check.verdict == ImageVerdict::valid;

    writeLine (field ("File", printable (report.file.getFullPathName())
                              + (check.verdict == ImageVerdict::unreadable ? juce::String()
                                                                              : " (" + juce::String (check.fileSize) + " bytes)")));

    if (check.headerWasRead())
    {
        const auto names = deviceNameText (header);
        writeLine (field ("Device names", printable (names)));
        writeLine (field ("Ports", printable (devicePortNames (names).joinIntoString (", "))));
        writeLine (field ("Version", firmwareVersionText (header)));
        writeLine (field ("Payload", juce::String (header.payloadLength) + " bytes"));
        writeLine (field ("Checksum", "stored " + hexByte (header.checksum)
                                      + ", computed " + (check.checksumComputed ? hexByte (check.computedChecksum)
                                                         : check.verdict == ImageVerdict::emptyPayload ? juce::String ("none (empty payload)")
                                                                                                          : juce::String ("none (payload incomplete)"))));
    }

    if (report.sha256.isNotEmpty())
        writeLine (field ("SHA-256", report.sha256));

    if (check.verdict == ImageVerdict::valid)
        writeLine (field ("Signature", check.signature.verdict == trust::SignatureVerdict::none ? juce::String ("none")
                                       : check.signature.allows() ? printable (check.signer())
                                       : "refused: " + report.signatureRefusal()));

    writeLine (field ("Verdict", (valid ? juce::String() : juce::String ("invalid: ")) + report.verdictText()));

    if (report.packetSize > 0 && check.headerWasRead())
        writeLine (field ("Packets", juce::String (report.packets) + " of " + juce::String (report.packetSize)
                                     + " bytes: " + (report.deviceCanTakeIt ? juce::String ("the device can take it")
                                                                                : "the device cannot take it, " + report.whyNot)));
}

void TextReporter::imagePacked (const ImageFacts& packed)
{
    const auto& header = packed.header;
    writeLine ("Wrote " + printable (packed.file.getFullPathName()) + ": " + printable (deviceNameText (header))
               + " " + firmwareVersionText (header) + ", " + juce::String (header.payloadLength)
               + " payload bytes, checksum " + hexByte (header.checksum));
    writeLine (field ("Size", juce::String (packed.fileSize) + " bytes"));
    writeLine (field ("SHA-256", packed.sha256));
}

void TextReporter::imageChosen (const ImageFacts& image)
{
    if (isForOnePort())
        return; // told once for all devices

    // The signer closes the line only when there is one, so an image without it ends at its
    // SHA-256.
    writeLine ("Image " + printable (image.file.getFullPathName()) + ": " + printable (deviceNameText (image.header))
               + " " + firmwareVersionText (image.header) + ", " + juce::String (image.fileSize) + " bytes, SHA-256 "
               + image.sha256 + (image.signer.isNotEmpty() ? ", " + printable (image.signer) : juce::String()));
}

void TextReporter::devicePortsFound (const DevicePorts& ports)
{
    endProgressLine();

    for (const auto& name : ports.wanted)
        writeLine ("Port " + printable (name) + ": output " + (ports.outputsFound.contains (name) ? "found" : "missing")
                   + ", input " + (ports.inputsFound.contains (name) ? "found" : "missing"));

    if (ports.devices.size() > 1)
        for (const auto& device : ports.devices)
            writeLine ("Device at " + printable (device));
}

void TextReporter::transferStarted (const TransferStart& start)
{
    endProgressLine();
    lastTenth = -1;
    writeLine ("Sending " + juce::String (start.payloadLength) + " bytes in " + juce::String (start.packets)
               + " packets of " + juce::String (start.packetSize) + " bytes");
    lastDrawn = 0.0;
}

void TextReporter::transferProgressed (const TransferProgress& progress)
{
    if (mode == Mode::terminal)
    {
        redrawProgressLine (progress);
        return;
    }

    const auto tenth = progress.percent() / 10;

    if (tenth == lastTenth)
        return;

    lastTenth = tenth;
    writeLine ("Progress: " + juce::String (progress.percent()) + "% (" + juce::String (progress.packetsDone)
               + "/" + juce::String (progress.packets) + " packets)");
}

void TextReporter::finished (ExitCode code, const juce::String& message)
{
    endProgressLine();

    if (code != exitSuccess)
        writeErrorLine (message);
    else if (message.isNotEmpty())
        writeLine (message);
}

void TextReporter::summarised (const std::vector<DeviceOutcome>& devices)
{
    int updated = 0;

    for (const auto& d : devices)
        updated += d.code == exitSuccess ? 1 : 0;

    writeLine ("Summary: " + juce::String (updated) + " of " + juce::String ((int) devices.size()) + " devices updated");

    // Padding sets least widths and cuts nothing: a port name longer than 20 characters stays
    // whole and moves the rest of its row to the right.
    for (const auto& d : devices)
        writeLine ("  output " + juce::String (d.output).paddedRight (' ', 3) + printable (d.portName).paddedRight (' ', 20) + "  "
                   + exitCodeName (d.code).paddedRight (' ', 15) + printable (d.message));
}

juce::String TextReporter::progressLine (const TransferProgress& progress, int width)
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
        const auto bar = juce::jmin (barWidth, room - tail.length() - 3);

        if (bar >= narrowestBar)
        {
            const auto filled = percent * bar / 100;
            return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", bar - filled) + "] " + tail;
        }
    }

    return counts.trimStart().substring (0, juce::jmax (0, room));
}

void TextReporter::redrawProgressLine (const TransferProgress& progress)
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

void TextReporter::endProgressLine()
{
    if (! lineOpen)
        return;

    out << '\n';
    out.flush();
    checkOutput();
    lineOpen = false;
    lastWidth = 0;
}
