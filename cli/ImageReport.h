// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transfer/FirmwareImage.h"

/** What inspect finds out about an image: the validity test with its reason and, for a
    packet size, how many packets the transfer takes and whether the device could take it. */
struct ImageReport
{
    juce::File file;
    FirmwareCheck check;
    int packetSize = 0;                // 0: no packet size was asked about
    juce::uint32 packets = 0;
    bool deviceCanTakeIt = false;
    juce::String whyNot;               // when the device could not take it

    static ImageReport of (const juce::File& file, int packetSize = 0);
};
