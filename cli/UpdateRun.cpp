// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/UpdateRun.h"

UpdateRun::UpdateRun (MidiPorts& p, Reporter& r, ReporterForDevice forDevice, const std::atomic<int>& stop, Transcript& t)
    : ports (p), reporter (r), reporterForDevice (std::move (forDevice)), stopRequested (stop), transcript (t)
{
}

ExitCode UpdateRun::combined (const std::vector<ExitCode>& codes)
{
    if (codes.empty())
        return exitDeviceNotFound;

    const auto first = codes.front();
    const auto allSame = std::all_of (codes.begin(), codes.end(), [first] (ExitCode c) { return c == first; });
    return allSame ? first : exitSomeDevicesFailed;
}

std::optional<FailureReason> UpdateRun::combinedReason (const std::vector<DeviceOutcome>& outcomes)
{
    std::optional<FailureReason> shared;

    // What the devices' reasons share; a figure they differ in is unknown for all, not 0.
    for (const auto& o : outcomes)
    {
        if (! o.reason.has_value())
            continue;

        if (! shared.has_value())
        {
            shared = o.reason;
            continue;
        }

        const auto& mine = *o.reason;

        if (shared->cause != mine.cause)
            return FailureReason { std::nullopt, std::nullopt, std::nullopt, std::nullopt, CheckCause::someDevicesFailed };

        if (shared->phase != mine.phase)     shared->phase.reset();
        if (shared->packet != mine.packet)   shared->packet.reset();
        if (shared->packets != mine.packets) shared->packets.reset();
        if (shared->retries != mine.retries) shared->retries.reset();
    }

    return shared;
}

ExitCode UpdateRun::finish (ExitCode code, const juce::String& message, const std::optional<FailureReason>& why)
{
    if (why.has_value())
        reporter.failedBecause (*why);

    transcript.note (resultLine (code, why, message));
    reporter.finished (code, message);
    return code;
}

UpdateRun::Device UpdateRun::deviceFor (const DeviceEndpoint& endpoint, bool ownReport)
{
    Device device;
    device.endpoint = endpoint;
    device.transcript = std::make_unique<DeviceTranscript> (transcript);

    // One device among several has its own reporter and marks its lines; the one device
    // marks them once it is whole, before any port is opened.
    if (ownReport)
    {
        device.ownReporter = reporterForDevice (endpoint);
        device.ownReporter->forPort (endpoint.output, endpoint.name(), reporter);
    }

    if (ownReport || endpoint.complete())
        device.transcript->chooseDevice (endpoint.output);

    device.update = std::make_unique<DeviceUpdate> (ports, ownReport ? *device.ownReporter : reporter, stopRequested,
                                                    *device.transcript);
    return device;
}

ExitCode UpdateRun::run (const UpdateRequest& request)
{
    // Checked once here, so that nothing is sent to any device for an image that would be refused.
    const auto check = UpdatePreflight::of (request, ports, reporter, transcript, stopRequested);

    if (check.refusal.has_value())
        return finish (check.refusal->code, check.refusal->message, check.refusal->reason);

    const auto eachOnItsOwn = request.all;
    std::vector<Device> devices;

    for (const auto& endpoint : check.chosen)
        devices.push_back (deviceFor (endpoint, eachOnItsOwn));

    const auto otherDevice = request.choosesByHand() && ! request.forceDevice ? OtherDevice::stops : OtherDevice::proceeds;

    for (auto& device : devices)
    {
        if (eachOnItsOwn)
            device.ownReporter->devicePortsFound (check.found ({ device.endpoint }));

        device.update->begin (check, device.endpoint, eachOnItsOwn ? juce::StringArray (device.endpoint.name()) : check.wantedPorts,
                              otherDevice, request.dryRun);
    }

    const auto allFinished = [&devices]
    {
        return std::all_of (devices.begin(), devices.end(), [] (const Device& d) { return d.update->isFinished(); });
    };

    while (! allFinished())
        juce::dispatchNextMessageOnSystemQueue (false);

    for (auto& device : devices)
        device.update->end();

    // The one device's result is the command's, told as it came.
    return eachOnItsOwn ? summarise (devices, request.dryRun) : devices.front().update->getResult();
}

ExitCode UpdateRun::summarise (const std::vector<Device>& devices, bool dryRun)
{
    std::vector<DeviceOutcome> outcomes;
    std::vector<ExitCode> codes;

    for (const auto& device : devices)
    {
        outcomes.push_back (device.update->outcome());
        codes.push_back (outcomes.back().code);
    }

    reporter.summarised (outcomes);
    const auto why = combinedReason (outcomes);

    // A signal ends every update with its own code: that is the answer, whatever else.
    if (const auto signal = stopRequested.load(); signal != 0)
        return finish ((ExitCode) signal, stopMessage ((ExitCode) signal), why);

    const auto done = juce::String ((int) std::count (codes.begin(), codes.end(), exitSuccess)) + " of "
                    + juce::String ((int) codes.size()) + " devices";
    return finish (combined (codes), dryRun ? done + " ready (dry run: nothing was sent)" : done + " updated", why);
}
