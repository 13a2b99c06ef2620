// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/DeviceTranscript.h"
#include "cli/DeviceUpdate.h"

#include <functional>

/** The update command: checks the image once (UpdatePreflight), then updates each
    device chosen, each by a DeviceUpdate of its own, all at once on one message loop,
    and ends with one result for the command.

    The device: the one whose output carries one of the image's port names, or the one
    --device or --port names; two or more and no choice: nothing is sent. With --all,
    every device that carries them: each device's events go to a reporter of its own
    that names its port, its transcript lines are marked with its output, a device that
    fails or goes away ends only its own update, and a summary of every device's result
    comes before the command's own, with one exit code for them all (combined). */
class UpdateRun
{
public:
    using ReporterForDevice = std::function<std::unique_ptr<Reporter> (const DeviceEndpoint&)>;

    /** `reporterForDevice` makes each device's reporter with --all; the one device of an
        update without it reports through `reporter`. */
    UpdateRun (MidiPorts& ports, Reporter& reporter, ReporterForDevice reporterForDevice,
               const std::atomic<int>& stopRequested, Transcript& transcript = Transcript::none());

    /** The whole update, on the message thread: returns once every device has a result. */
    ExitCode run (const UpdateRequest& request);

    /** One exit code for all: success when every device succeeded; the failures' own
        code when every device failed the same way; else exitSomeDevicesFailed. */
    static ExitCode combined (const std::vector<ExitCode>& codes);

    /** Why the devices failed, for the command's result: the reason they share (its step
        dropped where they failed at different steps), some-devices-failed where their
        causes differ; none when every device succeeded. */
    static std::optional<FailureReason> combinedReason (const std::vector<DeviceOutcome>& outcomes);

private:
    /** One chosen device: its update, and with --all its own reporter and transcript. */
    struct Device
    {
        DeviceEndpoint endpoint;
        std::unique_ptr<Reporter> ownReporter;
        std::unique_ptr<DeviceTranscript> transcript;
        std::unique_ptr<DeviceUpdate> update;
    };

    Device deviceFor (const DeviceEndpoint& endpoint, bool ownReport);
    /** The command's result when every device has its own (--all). */
    ExitCode summarise (const std::vector<Device>& devices, bool dryRun);
    ExitCode finish (ExitCode code, const juce::String& message, const std::optional<FailureReason>& why);

    MidiPorts& ports;
    Reporter& reporter;
    ReporterForDevice reporterForDevice;
    const std::atomic<int>& stopRequested;
    Transcript& transcript;
};
