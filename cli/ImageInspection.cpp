// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ImageInspection.h"

#include "transfer/FirmwareUpdate.h"

// Checks an image and, for a packet size above 0, works out how many packets it takes and whether
// that count and the payload length stay within the transfer limits; deviceCanTakeIt speaks of
// size only, so read it beside the check's verdict.
ImageInspection ImageInspection::of (const juce::File& file, int packetSize)
{
    ImageInspection inspection;
    inspection.file = file;
    inspection.check = checkFirmware (file);
    inspection.packetSize = juce::jmax (0, packetSize);

    if (inspection.packetSize == 0)
        return inspection;

    const auto length = (juce::uint64) inspection.check.header.payloadLength;
    // Rounds up: 1000 bytes in packets of 256 give 1255 / 256 = 4.
    const auto packets = (length + (juce::uint64) inspection.packetSize - 1) / (juce::uint64) inspection.packetSize;
    inspection.packets = (juce::uint32) packets;

    // The same limits the engine holds a transfer to.
    if (packets > FirmwareUpdate::maxPacketCount)
        inspection.whyNot = "more than " + juce::String (FirmwareUpdate::maxPacketCount) + " packets";
    else if (length > FirmwareUpdate::maxPayloadLength)
        inspection.whyNot = "a payload larger than " + juce::String (FirmwareUpdate::maxPayloadLength) + " bytes";
    else
        inspection.deviceCanTakeIt = true;

    return inspection;
}
