// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/Reporter.h"

/** --json: one JSON object a line for every event, and nothing else on standard output.
    Every object has an "event" field: "ports", "image" (inspect, and update before it
    looks for the device), "packed", "device", "warning", "start",
    "progress" (at every twentieth of the transfer at least) and, last, "result" with
    the exit code. */
class JsonReporter : public Reporter
{
public:
    using Reporter::Reporter;

    void portsListed (const PortListing& ports) override;
    void imageInspected (const ImageReport& report) override;
    void imagePacked (const ImageFacts& packed) override;
    void imageChosen (const ImageFacts& image) override;
    void warned (const juce::String& message) override;
    void devicePortsFound (const DevicePorts& ports) override;
    void transferStarted (const TransferStart& start) override;
    void transferProgressed (const TransferProgress& progress) override;
    void summarised (const std::vector<DeviceOutcome>& devices) override;
    void failedBecause (const FailureReason& reason) override;
    void finished (ExitCode code, const juce::String& message) override;

private:
    juce::var reason; // for the result event
    void write (juce::DynamicObject::Ptr event);

    int lastTwentieth = -1;
};
