// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/AllDevicesUpdate.h"

#include "cli/ImageReport.h"

namespace
{
/** One device's lines in the shared transcript, marked with its port. */
class PortTranscript : public Transcript
{
public:
    PortTranscript (Transcript& t, int output) : transcript (t), prefix ("[output " + juce::String (output) + "] ") {}
    void note (const juce::String& line) override { transcript.note (prefix + line); }
    bool keepsLines() const noexcept override { return transcript.keepsLines(); }

private:
    Transcript& transcript;
    const juce::String prefix;
};

struct DeviceRun
{
    DeviceEndpoint device;
    std::unique_ptr<Reporter> reporter;
    std::unique_ptr<PortTranscript> transcript;
    std::unique_ptr<UpdateDriver> driver;
};
} // namespace

AllDevicesUpdate::AllDevicesUpdate (MidiPorts& p, Reporter& o, ReporterForPort r, const std::atomic<int>& stop, Transcript& t)
    : ports (p), overall (o), reporterForPort (std::move (r)), stopRequested (stop), transcript (t)
{
}

ExitCode AllDevicesUpdate::combined (const std::vector<ExitCode>& codes)
{
    if (codes.empty())
        return exitDeviceNotFound;

    const auto first = codes.front();
    const auto allSame = std::all_of (codes.begin(), codes.end(), [first] (ExitCode c) { return c == first; });
    return allSame ? first : exitSomeDevicesFailed;
}

ExitCode AllDevicesUpdate::finish (ExitCode code, const juce::String& message)
{
    transcript.note ("result: exit " + juce::String ((int) code) + " (" + exitCodeName (code) + "): " + message);
    overall.finished (code, message);
    return code;
}

ExitCode AllDevicesUpdate::run (const UpdateRequest& request)
{
    transcript.note ("update --all " + request.image.getFullPathName());

    // Checked once here, so that nothing is sent to any device for an image that would be
    // refused; the drivers take this report instead of reading the image again.
    const auto report = ImageReport::of (request.image, 0, request.keys);

    if (! report.usable())
        return finish (report.refusalCode(), report.problem());

    overall.imageChosen ({ request.image, report.check.header, report.check.fileSize, report.sha256, report.check.signer() });

    if (const auto mismatch = report.sha256Mismatch (request.expectedSha256); mismatch.isNotEmpty())
        return finish (exitInvalidImage, mismatch);

    const auto wanted = request.portsByName (devicePortNames (deviceNameText (report.check.header)));
    const auto devices = DeviceChoice::matching (ports.getOutputs(), ports.getInputs(), wanted);

    if (devices.isEmpty())
        return finish (exitDeviceNotFound, UpdateDriver::notFoundText (wanted));

    std::vector<DeviceRun> runs;

    for (const auto& device : devices)
    {
        DeviceRun run;
        run.device = device;
        run.reporter = reporterForPort (device);
        run.reporter->forPort (device.output, device.name());
        run.transcript = std::make_unique<PortTranscript> (transcript, device.output);
        run.driver = std::make_unique<UpdateDriver> (ports, *run.reporter, stopRequested, *run.transcript);
        runs.push_back (std::move (run));
    }

    for (auto& run : runs)
    {
        auto one = request;
        one.port = juce::String (run.device.output);
        one.portFromAll = true;
        one.checked = report;
        run.driver->begin (one);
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
        outcomes.push_back ({ run.device.output, run.device.name(), run.driver->getResult(), run.driver->getMessage() });
        codes.push_back (run.driver->getResult());
    }

    overall.summarised (outcomes);

    // A signal ends every update with its own code: that is the answer, whatever else.
    if (const auto signal = stopRequested.load(); signal != 0)
        return finish ((ExitCode) signal, stopMessage ((ExitCode) signal));

    const auto done = juce::String ((int) std::count (codes.begin(), codes.end(), exitSuccess)) + " of "
                    + juce::String ((int) codes.size()) + " devices";
    return finish (combined (codes), request.dryRun ? done + " ready (dry run: nothing was sent)" : done + " updated");
}
