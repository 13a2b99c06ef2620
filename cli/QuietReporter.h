// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/Reporter.h"

/** --quiet: nothing on standard output; an error, and a warning, is still its one line
    on standard error. */
class QuietReporter : public Reporter
{
public:
    using Reporter::Reporter;

    void portsListed (const PortListing&) override {}
    void imageInspected (const ImageReport&) override {}
    void imagePacked (const ImageFacts&) override {}
    void imageChosen (const ImageFacts&) override {}
    void devicePortsFound (const DevicePorts&) override {}
    void transferStarted (const TransferStart&) override {}
    void transferProgressed (const TransferProgress&) override {}
    void summarised (const std::vector<DeviceOutcome>&) override {}
    void finished (ExitCode code, const juce::String& message) override;
};
