// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ImageReport.h"

#include "transfer/FirmwareUpdate.h"

ImageReport ImageReport::of (const juce::File& file, int packetSize)
{
    ImageReport report;
    report.file = file;
    report.check = checkFirmware (file);
    report.packetSize = juce::jmax (0, packetSize);

    if (report.packetSize == 0)
        return report;

    const auto length = (juce::uint64) report.check.header.payloadLength;
    const auto packets = (length + (juce::uint64) report.packetSize - 1) / (juce::uint64) report.packetSize;
    report.packets = (juce::uint32) packets;

    // The same limits the engine holds a transfer to.
    if (packets > FirmwareUpdate::maxPacketCount)
        report.whyNot = "more than " + juce::String (FirmwareUpdate::maxPacketCount) + " packets";
    else if (length > FirmwareUpdate::maxPayloadLength)
        report.whyNot = "a payload larger than " + juce::String (FirmwareUpdate::maxPayloadLength) + " bytes";
    else
        report.deviceCanTakeIt = true;

    return report;
}
