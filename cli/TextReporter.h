// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/Reporter.h"

/** Plain lines for a pipe, a file or a log: no control characters at all. Progress is
    one line at every tenth of the transfer. */
class TextReporter : public Reporter
{
public:
    using Reporter::Reporter;

    void portsListed (const PortListing& ports) override;
    void imageInspected (const ImageReport& report) override;
    void imagePacked (const ImageFacts& packed) override;
    void imageChosen (const ImageFacts& image) override;
    void devicePortsFound (const DevicePorts& ports) override;
    void transferStarted (const TransferStart& start) override;
    void transferProgressed (const TransferProgress& progress) override;
    void summarised (const std::vector<DeviceOutcome>& devices) override;
    void finished (ExitCode code, const juce::String& message) override;

protected:
    void writeLine (const juce::String& line);

private:
    int lastTenth = -1;
};
