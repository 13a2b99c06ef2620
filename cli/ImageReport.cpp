// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ImageReport.h"

#include "transfer/FirmwareUpdate.h"

ImageReport ImageReport::of (const juce::File& file, int packetSize)
{
    ImageReport report;
    report.file = file;
    report.check = checkFirmware (file);
    report.packetSize = juce::jlimit (0, 65535, packetSize); // a packet size is 16 bits on the wire

    if (report.packetSize == 0)
        return report;

    const auto length = report.check.header.payloadLength;
    report.packets = FirmwareUpdate::packetsNeeded (length, (juce::uint16) report.packetSize);

    // The same limits the engine holds a transfer to.
    if (report.packets > FirmwareUpdate::maxPacketCount)
        report.whyNot = "more than " + juce::String (FirmwareUpdate::maxPacketCount) + " packets";
    else if (length > FirmwareUpdate::maxPayloadLength)
        report.whyNot = "a payload larger than " + juce::String (FirmwareUpdate::maxPayloadLength) + " bytes";
    else
        report.deviceCanTakeIt = true;

    return report;
}
