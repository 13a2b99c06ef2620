// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/UpdateDriver.h"

#include <functional>

/** update --all: every device that carries the image's port names (or --device's), each
    by an update driver and engine of its own, all at once on one message loop. Each
    device's events go to a reporter of its own that names its port; a device that fails
    or goes away ends only its own update. Ends with a summary of every device's result,
    and one exit code for them all (combined). */
class AllDevicesUpdate
{
public:
    using ReporterForPort = std::function<std::unique_ptr<Reporter> (const DeviceEndpoint&)>;

    AllDevicesUpdate (MidiPorts& ports, Reporter& overall, ReporterForPort reporterForPort,
                      const std::atomic<int>& stopRequested, Transcript& transcript = Transcript::none());

    ExitCode run (const UpdateRequest& request);

    /** One exit code for all: success when every device succeeded; the failures' own
        code when every device failed the same way; else exitSomeDevicesFailed. */
    static ExitCode combined (const std::vector<ExitCode>& codes);

    /** Why the devices failed, for the command's result: the reason they share (its step
        dropped where they failed at different steps), some-devices-failed where their
        causes differ; none when every device succeeded. */
    static std::optional<FailureReason> combinedReason (const std::vector<DeviceOutcome>& outcomes);

private:
    ExitCode finish (ExitCode code, const juce::String& message, const std::optional<FailureReason>& why);

    MidiPorts& ports;
    Reporter& overall;
    ReporterForPort reporterForPort;
    const std::atomic<int>& stopRequested;
    Transcript& transcript;
};
