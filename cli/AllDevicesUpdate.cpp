// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/AllDevicesUpdate.h"

#include "cli/DeviceTranscript.h"
#include "cli/ImageReport.h"

namespace
{
struct DeviceRun
{
    DeviceEndpoint device;
    std::unique_ptr<Reporter> reporter;
    std::unique_ptr<DeviceTranscript> transcript;
    std::unique_ptr<UpdateDriver> driver;
};
} // namespace

AllDevicesUpdate::AllDevicesUpdate (MidiPorts& p, Reporter& o, ReporterForPort r, const std::atomic<int>& stop, Transcript& t)
    : ports (p), overall (o), reporterForPort (std::move (r)), stopRequested (stop), transcript (t)
{
}

// A code shared by every device is passed on as it is; success on two devices and a failure on a
// third gives exitSomeDevicesFailed. The empty case must come first, since front() needs an
// element.
ExitCode AllDevicesUpdate::combined (const std::vector<ExitCode>& codes)
{
    if (codes.empty())
        return exitDeviceNotFound;

    const auto first = codes.front();
    const auto allSame = std::all_of (codes.begin(), codes.end(), [first] (ExitCode c) { return c == first; });
    return allSame ? first : exitSomeDevicesFailed;
}

ExitCode AllDevicesUpdate::finish (ExitCode code, const juce::String& message, const std::optional<FailureReason>& why)
{
    if (why.has_value())
        overall.failedBecause (*why);

    transcript.note (resultLine (code, why, message));
    overall.finished (code, message);
    return code;
}

std::optional<FailureReason> AllDevicesUpdate::combinedReason (const std::vector<DeviceOutcome>& outcomes)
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

ExitCode AllDevicesUpdate::run (const UpdateRequest& asked)
{
    auto request = asked;
    request.all = true;

    // Checked once here, so that nothing is sent to any device for an image that would be refused.
    const auto check = UpdatePreflight::of (request, ports, overall, transcript, stopRequested);

    if (check.refusal.has_value())
        return finish (check.refusal->code, check.refusal->message, check.refusal->reason);

    std::vector<DeviceRun> runs;

    for (const auto& device : check.devices)
    {
        DeviceRun run;
        run.device = device;
        run.reporter = reporterForPort (device);
        run.reporter->forPort (device.output, device.name(), overall);
        run.transcript = std::make_unique<DeviceTranscript> (transcript, device.output);
        run.driver = std::make_unique<UpdateDriver> (ports, *run.reporter, stopRequested, *run.transcript);
        runs.push_back (std::move (run));
    }

    for (auto& run : runs)
    {
        auto one = request;
        one.port = juce::String (run.device.output);
        run.driver->beginOn (one, check, run.device);
    }

    auto allFinished = [&runs]
    {
        return std::all_of (runs.begin(), runs.end(), [] (const DeviceRun& r) { return r.driver->isFinished(); });
    };

    while (! allFinished())
        juce::dispatchNextMessageOnSystemQueue (false);

    std::vector<DeviceOutcome> outcomes;
    std::vector<ExitCode> codes;

    for (auto& run : runs)
    {
        run.driver->end();
        outcomes.push_back ({ run.device.output, run.device.name(), run.driver->getResult(), run.driver->getMessage(),
                              run.driver->getReason() });
        codes.push_back (run.driver->getResult());
    }

    overall.summarised (outcomes);
    const auto why = combinedReason (outcomes);

    // A signal ends every update with its own code: that is the answer, whatever else.
    if (const auto signal = stopRequested.load(); signal != 0)
        return finish ((ExitCode) signal, stopMessage ((ExitCode) signal), why);

    const auto done = juce::String ((int) std::count (codes.begin(), codes.end(), exitSuccess)) + " of "
                    + juce::String ((int) codes.size()) + " devices";
    return finish (combined (codes), request.dryRun ? done + " ready (dry run: nothing was sent)" : done + " updated", why);
}
