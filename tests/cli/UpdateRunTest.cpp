// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ImageDigest.h"
#include "cli/UpdateRun.h"
#include "SimulatedMidiPorts.h"
#include "support/ImageBuilder.h"
#include "support/TransferRig.h"

#include <gtest/gtest.h>

namespace
{
struct Streams
{
    std::ostringstream written, errors;
};

/** Records what an update reports, and what was open when the result came. */
class RecordingReporter : private Streams, public Reporter
{
public:
    RecordingReporter (SimulatedMidiPorts& portsToWatch) : Reporter (written, errors), ports (portsToWatch) {}

    void portsListed (const PortListing&) override {}
    void imageInspected (const ImageReport&) override {}
    void imagePacked (const ImageFacts&) override {}
    void imageChosen (const ImageFacts& chosen) override { image = chosen; }
    void warned (const juce::String& warning) override { warnings.add (warning); }
    void summarised (const std::vector<DeviceOutcome>& devices) override { outcomes = devices; }
    void devicePortsFound (const DevicePorts& found) override
    {
        device = found;

        if (onDevice)
            onDevice();
    }

    void failedBecause (const FailureReason& why) override { reason = why; }
    void transferStarted (const TransferStart& s) override { start = s; }

    void transferProgressed (const TransferProgress& progress) override
    {
        done.push_back (progress.packetsDone);

        if (onProgress)
            onProgress (progress);
    }

    void finished (ExitCode code, const juce::String& text) override
    {
        if (onResult)
            onResult (code);

        results.push_back (code);
        message = text;
        openAtResult = ports.getOpenNames (PortDirection::output).size() + ports.getOpenNames (PortDirection::input).size();
    }

    SimulatedMidiPorts& ports;
    ImageFacts image;
    juce::StringArray warnings;
    std::vector<DeviceOutcome> outcomes;
    juce::String message;
    DevicePorts device;
    TransferStart start;
    std::vector<juce::uint32> done;
    std::vector<ExitCode> results;
    int openAtResult = -1;
    std::function<void (const TransferProgress&)> onProgress;
    std::function<void (ExitCode)> onResult;
    std::function<void()> onDevice;
    FailureReason reason;
};

int dataPacketsOnTheWire (const SimulatedDevice& device)
{
    int count = 0;

    for (const auto& word : juce::StringArray::fromTokens (TransferRig::wireText (device), " ", ""))
        count += word.startsWith ("d") ? 1 : 0;

    return count;
}

struct DriverRig
{
    DriverRig()
    {
        device->setRecordWire (true);
        ports.addDevice (device);
    }

    ExitCode update (const std::vector<juce::uint8>& payload, const juce::String& names = "AB-1", const juce::String& chosen = {})
    {
        UpdateRequest request;
        request.device = chosen;
        return update (payload, names, request);
    }

    ExitCode update (const std::vector<juce::uint8>& payload, const juce::String& names, UpdateRequest request)
    {
        image = std::make_unique<ScopedImageFile> (ImageBuilder().payload (payload).names (names).build());
        request.image = image->file;
        return run (request);
    }

    /** The update command on these ports; each device of --all reports to a recorder of its own. */
    ExitCode run (const UpdateRequest& request)
    {
        UpdateRun update (ports, reporter, [this] (const DeviceEndpoint& device) { return reporterFor (device); }, stop, *transcript);
        return update.run (request);
    }

    std::unique_ptr<Reporter> reporterFor (const DeviceEndpoint& device)
    {
        auto recorder = std::make_unique<RecordingReporter> (ports);
        recorder->onResult = [this, output = device.output] (ExitCode code) { perDevice[output].push_back (code); };
        return recorder;
    }

    SimulatedMidiPorts ports;
    std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice> ("AB-1", 16);
    CapturingLogger log;
    std::atomic<int> stop { 0 };
    RecordingReporter reporter { ports };
    std::unique_ptr<ScopedImageFile> image;
    Transcript* transcript = &Transcript::none();
    std::map<int, std::vector<ExitCode>> perDevice; // what each device's own reporter was told (--all)
};

/** Counts the lines about messages on the wire; called from the input's thread too. */
struct CountingTranscript : Transcript
{
    explicit CountingTranscript (bool keepsThem) : keeps (keepsThem) {}

    void note (const juce::String& tagged) override
    {
        // After the device's tag, "[output 0] ".
        const auto line = tagged.fromFirstOccurrenceOf ("] ", false, false);
        if (line.startsWith ("sent ")) ++sent;
        if (line.startsWith ("received ")) ++received;
    }

    bool keepsLines() const noexcept override { return keeps; }

    const bool keeps;
    std::atomic<int> sent { 0 }, received { 0 };
};
} // namespace

TEST (UpdateRun, WholeUpdateReportsEveryStepAndClosesThePortsBeforeTheResult)
{
    DriverRig rig;
    const auto payload = ImageBuilder::countingPayload (100);
    std::vector<int> sentAtEachReport;
    rig.reporter.onProgress = [&rig, &sentAtEachReport] (const TransferProgress&)
    {
        sentAtEachReport.push_back (dataPacketsOnTheWire (*rig.device));
    };

    EXPECT_EQ (rig.update (payload), exitSuccess);
    EXPECT_EQ (rig.device->getPayload(), payload);
    EXPECT_EQ (rig.reporter.device.outputsFound, juce::StringArray ("AB-1 MIDI"));
    EXPECT_EQ (rig.reporter.start.packets, 7u);
    EXPECT_EQ (rig.reporter.start.packetSize, 16);
    EXPECT_EQ (rig.reporter.image.sha256, ImageDigest::sha256Of (rig.image->file));
    EXPECT_EQ (rig.reporter.image.fileSize, 148);
    EXPECT_TRUE (rig.reporter.warnings.isEmpty());

    // Acknowledged packets only: each report, made once the next message is out, counts
    // the packets the device has answered, never the one just sent, so 100 % comes with
    // the last acknowledgement (and the end message).
    EXPECT_EQ (rig.reporter.done, (std::vector<juce::uint32> { 0, 1, 2, 3, 4, 5, 6, 7 }));
    EXPECT_EQ (sentAtEachReport, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 7 }));
    EXPECT_EQ (rig.reporter.results, std::vector<ExitCode> { exitSuccess });
    EXPECT_EQ (rig.reporter.openAtResult, 0);
    EXPECT_EQ (TransferRig::wireText (*rig.device), "hs start d0 d1 d2 d3 d4 d5 d6 end");
}

TEST (UpdateRun, MessagesAreTranscribedOnlyForATranscriptThatKeepsLines)
{
    // Without --log every message would otherwise be put into hexadecimal for nothing.
    struct Case { bool keeps; int lines; };

    for (const auto& c : { Case { true, 10 }, Case { false, 0 } }) // handshake, start, 7 packets, end
    {
        SCOPED_TRACE (c.keeps);
        DriverRig rig;
        CountingTranscript transcript (c.keeps);
        rig.transcript = &transcript;

        EXPECT_EQ (rig.update (ImageBuilder::countingPayload (100)), exitSuccess);
        EXPECT_EQ (transcript.sent.load(), c.lines);
        EXPECT_EQ (transcript.received.load(), c.lines);
    }
}

TEST (UpdateRun, ASignalStopsBeforeTheNextMessageAndNeverSendsTheEnd)
{
    // Ctrl-C, SIGTERM, SIGHUP: each as its handler records it, between two packets.
    for (const auto signalCode : { exitInterrupted, exitTerminated, exitHangUp })
    {
        SCOPED_TRACE (exitCodeName (signalCode).toStdString());
        DriverRig rig;
        rig.device->setReplyDelayMs (5);
        rig.reporter.onProgress = [&rig, signalCode] (const TransferProgress& p)
        {
            if (p.packetsDone == 3)
                rig.stop = signalCode;
        };

        EXPECT_EQ (rig.update (ImageBuilder::countingPayload (100)), signalCode);
        EXPECT_EQ (rig.reporter.results, std::vector<ExitCode> { signalCode });
        // Where it stopped: packet 3 was on its way, unanswered, when the flag was seen.
        const auto& why = rig.reporter.reason;
        EXPECT_EQ (rig.reporter.message, stopMessage (signalCode, "stopped at data packet 3 of " + juce::String (why.packets.value_or (0))
                                                                  + " before it finished"));
        EXPECT_EQ (why.cause, FailureCause (UpdateCause::cancelled));
        EXPECT_EQ (why.phaseName(), "data");
        EXPECT_EQ (why.packet, std::optional<juce::uint32> (3));
        EXPECT_GT (why.packets.value_or (0), 3u);
        EXPECT_EQ (rig.reporter.openAtResult, 0) << "ports closed before the result is told";

        rig.ports.waitUntilIdle();
        EXPECT_EQ (TransferRig::wireText (*rig.device), "hs start d0 d1 d2 d3");
        EXPECT_FALSE (rig.device->isComplete());
    }
}

TEST (UpdateRun, InterruptWhileTheDeviceIsSilentIsSeenWithoutWaitingForATimeOut)
{
    DriverRig rig;
    rig.device->setFaults ({ { FaultAction::silent, FaultPhase::start, -1, 1 } });

    // Raised from another thread once the start message is out, as a signal would be.
    std::thread ctrlC ([&rig]
    {
        while (rig.device->getWireSummary().size() < 2)
            std::this_thread::yield();
        rig.stop = exitInterrupted;
    });

    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ (rig.update (ImageBuilder::countingPayload (40)), exitInterrupted);
    ctrlC.join();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, (juce::uint32) UpdateLimits {}.timeoutMs)
        << "stopped on the flag, not on the driver's time-out";
    EXPECT_EQ (TransferRig::wireText (*rig.device), "hs start");
}

TEST (UpdateRun, ResultsOfTheDriverBecomeExitCodesWithTheirReasons)
{
    struct Case
    {
        const char* what;
        std::vector<Fault> faults;
        int packetSize, payloadSize;
        ExitCode code;
        struct { const char* phase; int packet; juce::uint32 packets; int retries; const char* cause; } reason;
        const char* message;
    };
    const std::vector<Case> cases {
        { "a packet refused four times", { { FaultAction::nak, FaultPhase::data, 1, 4 } }, 16, 50, exitUpdateError,
          { "data", 1, 4, 3, "retries-exhausted" }, "Update error: the device refused data packet 1 of 4 again (after 3 retries)" },
        { "a handshake reply to the end", { { FaultAction::wrong, FaultPhase::end, -1, 1 } }, 16, 50, exitUpdateError,
          { "end", -1, 4, 0, "refused" }, "Update error: the device refused the end message" },
        { "a reply to the handshake that nothing waits for", { { FaultAction::wrong, FaultPhase::handshake, -1, 1 } }, 16, 50,
          exitUpdateError, { "handshake", -1, 0, 0, "unexpected-reply" },
          "Update error: the device's reply to the handshake request was not the one expected" },
        { "refused start", { { FaultAction::nak, FaultPhase::start, -1, 1 } }, 16, 50, exitUpdateError,
          { "start", -1, 4, 0, "refused" }, "Update error: the device refused the start message" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DriverRig rig;
        rig.ports.removeAll();
        rig.device = std::make_shared<SimulatedDevice> ("AB-1", (juce::uint16) c.packetSize);
        rig.device->setRecordWire (true);
        rig.device->setFaults (c.faults);
        rig.ports.addDevice (rig.device);

        EXPECT_EQ (rig.update (ImageBuilder::countingPayload ((size_t) c.payloadSize)), c.code);
        EXPECT_EQ (rig.reporter.openAtResult, 0);
        EXPECT_EQ (rig.reporter.message, c.message);
        const auto& why = rig.reporter.reason;
        EXPECT_EQ (why.phaseName(), c.reason.phase);
        EXPECT_EQ (why.packet.has_value() ? (int) *why.packet : -1, c.reason.packet);
        EXPECT_EQ (why.packets, c.reason.packets);
        EXPECT_EQ (why.retries, c.reason.retries);
        EXPECT_EQ (why.causeName(), c.reason.cause);
    }

    // The image rewritten, or another renamed over it, once it was checked: the bytes
    // checked are the bytes sent, and nothing is read from the path again.
    for (const auto replaced : { false, true })
    {
        DriverRig changed;
        changed.reporter.onDevice = [&changed, replaced]
        {
            juce::MemoryBlock image;
            changed.image->file.loadFileAsData (image);
            static_cast<juce::uint8*> (image.getData())[image_file::headerSize + 3] ^= 0xff; // the checksum no longer holds
            const auto other = ImageBuilder().payload (std::vector<juce::uint8> (50, 7)).names ("AB-1").build(); // valid, and another

            if (! replaced)
            {
                changed.image->file.replaceWithData (image.getData(), image.getSize());
                return;
            }

            const auto beside = changed.image->file.getSiblingFile ("other.bin");
            beside.replaceWithData (other.getData(), other.getSize());
            beside.moveFileTo (changed.image->file);
        };
        EXPECT_EQ (changed.update (ImageBuilder::countingPayload (50)), exitSuccess) << replaced;
        EXPECT_EQ (changed.device->getPayload(), ImageBuilder::countingPayload (50)) << replaced;
    }

    DriverRig missing;
    EXPECT_EQ (missing.update ({ 1, 2 }, "Other"), exitDeviceNotFound);
    EXPECT_TRUE (missing.reporter.device.outputsFound.isEmpty());
}

TEST (UpdateRun, AChosenDeviceMustNameItselfAsOneOfTheImagesDevices)
{
    struct Case
    {
        const char* what;
        juce::String device, port;
        bool force;
        ExitCode code;
        const char* benchHears;   // the other device's wire
        int warnings;
    };
    const Case cases[] {
        { "--device: another name in its reply", "Bench", {}, false, exitWrongDevice, "hs", 0 },
        { "--device, forced", "Bench", {}, true, exitSuccess, "hs start d0 d1 d2 end", 1 },
        { "--port by position, another name", {}, "1", false, exitWrongDevice, "hs", 0 },
        { "--port by name, forced", {}, "Bench MIDI", true, exitSuccess, "hs start d0 d1 d2 end", 1 },
        { "--port of the image's own device", {}, "0", false, exitSuccess, "", 0 },
        { "--device nobody has", "Nobody", {}, false, exitDeviceNotFound, "", 0 },
        { "--port past the last output", {}, "2", false, exitDeviceNotFound, "", 0 },
    };
    const auto payload = ImageBuilder::countingPayload (40);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DriverRig rig;
        auto bench = std::make_shared<SimulatedDevice> ("Bench", 16);
        bench->setRecordWire (true);
        rig.ports.addDevice (bench);

        UpdateRequest request;
        request.device = c.device;
        request.port = c.port;
        request.forceDevice = c.force;

        EXPECT_EQ (rig.update (payload, "AB-1", request), c.code) << rig.reporter.message;
        EXPECT_EQ (rig.reporter.openAtResult, 0);
        rig.ports.waitUntilIdle();
        EXPECT_EQ (TransferRig::wireText (*bench), c.benchHears);
        EXPECT_EQ (rig.reporter.warnings.size(), c.warnings);

        if (juce::String (c.benchHears).contains ("end"))
        {
            EXPECT_EQ (bench->getPayload(), payload);
        }

        if (c.code == exitWrongDevice)
        {
            EXPECT_TRUE (rig.reporter.message.contains ("\"Bench\"")) << rig.reporter.message;
        }
    }
}

TEST (UpdateRun, ADeviceThatNamesItselfOtherwiseIsAWarningInTheDefaultMode)
{
    DriverRig rig;
    rig.ports.removeAll();
    auto renamed = std::make_shared<SimulatedDevice> ("AB-1 rev B", 16);
    rig.ports.addDevice (renamed, SimulatedPortOptions::named ("AB-1 MIDI"));
    const auto payload = ImageBuilder::countingPayload (20);

    EXPECT_EQ (rig.update (payload), exitSuccess);
    EXPECT_EQ (renamed->getPayload(), payload);
    ASSERT_EQ (rig.reporter.warnings.size(), 1);
    EXPECT_TRUE (rig.reporter.warnings[0].contains ("\"AB-1 rev B\"")) << rig.reporter.warnings[0];
}

TEST (UpdateRun, TwoMatchingDevicesAreNeverGuessedBetween)
{
    struct Case { const char* what; juce::String port; bool dryRun; ExitCode code; int hearing; };
    const Case cases[] {
        { "no choice", {}, false, exitSeveralDevices, -1 },
        { "no choice, dry run", {}, true, exitSeveralDevices, -1 },
        { "the second by position", "1", false, exitSuccess, 1 },
        { "the first by position, dry run", "0", true, exitSuccess, -1 },
        { "by their common name", "AB-1 MIDI", false, exitSeveralDevices, -1 },
    };
    const auto payload = ImageBuilder::countingPayload (30);

    // The same port names twice, or numbered as Windows lists the second of two.
    for (const juce::String twinPort : { "AB-1 MIDI", "2- AB-1 MIDI" })
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what + (" / " + twinPort).toStdString());
        DriverRig rig;
        auto twin = std::make_shared<SimulatedDevice> ("AB-1", 16);
        twin->setRecordWire (true);
        rig.ports.addDevice (twin, SimulatedPortOptions::named (twinPort));

        if (twinPort.startsWith ("2") && c.port == "AB-1 MIDI")
            continue; // that name is the first device's alone

        UpdateRequest request;
        request.port = c.port;
        request.dryRun = c.dryRun;
        EXPECT_EQ (rig.update (payload, "AB-1", request), c.code) << rig.reporter.message;
        rig.ports.waitUntilIdle();

        const std::shared_ptr<SimulatedDevice> devices[] { rig.device, twin };

        for (int d = 0; d < 2; ++d)
            EXPECT_EQ (TransferRig::wireText (*devices[d]), d == c.hearing ? "hs start d0 d1 end" : "") << "device " << d;

        if (c.code == exitSeveralDevices)
        {
            EXPECT_EQ (rig.reporter.device.devices,
                       juce::StringArray ("output 0 \"AB-1 MIDI\", input 0", "output 1 \"" + twinPort + "\", input 1"));
            EXPECT_TRUE (rig.reporter.message.contains ("--port")) << rig.reporter.message;
        }
    }
}

TEST (UpdateRun, ImagesThatMustNotBeSentAreRefusedBeforeAnyPortIsOpened)
{
    const auto valid = ImageBuilder().payload ({ 1, 2, 3 }).names ("AB-1").build();
    const auto sha = ImageDigest::sha256Of (ScopedImageFile (valid).file);

    struct Case { const char* what; juce::MemoryBlock image; juce::String expectedSha256; bool dryRun; ExitCode code; };
    const Case cases[] {
        { "a checksum mismatch", ImageBuilder().payload ({ 1, 2, 3 }).names ("AB-1").checksum (0).build(), {}, false, exitInvalidImage },
        { "another SHA-256", valid, juce::String::repeatedString ("0", 64), false, exitInvalidImage },
        { "the SHA-256 expected, dry run", valid, sha.toUpperCase(), true, exitSuccess },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DriverRig rig;
        rig.image = std::make_unique<ScopedImageFile> (c.image);
        UpdateRequest request;
        request.image = rig.image->file;
        request.expectedSha256 = c.expectedSha256;
        request.dryRun = c.dryRun;

        EXPECT_EQ (rig.run (request), c.code) << rig.reporter.message;
        rig.ports.waitUntilIdle();
        EXPECT_EQ (TransferRig::wireText (*rig.device), "");
        EXPECT_TRUE (rig.log.lines.isEmpty()) << "not even a port scan";
    }
}

TEST (UpdateRun, AllUpdatesEveryDeviceOfTheImageAtOnceAndAFailureStaysItsOwn)
{
    DriverRig rig;
    rig.device->setReplyDelayMs (2);
    std::vector<std::shared_ptr<SimulatedDevice>> devices { rig.device };

    for (const auto* faults : { "nak:data:1:4", "", "wrong:start" })
    {
        auto twin = std::make_shared<SimulatedDevice> ("AB-1", 16); // the same port names
        twin->setRecordWire (true);
        twin->setReplyDelayMs (2);
        twin->setFaults (parseFaultList (faults).faults);
        rig.ports.addDevice (twin);
        devices.push_back (twin);
    }

    auto other = std::make_shared<SimulatedDevice> ("Other", 16);
    other->setRecordWire (true);
    rig.ports.addDevice (other);

    const auto payload = ImageBuilder::countingPayload (60);
    rig.image = std::make_unique<ScopedImageFile> (ImageBuilder().payload (payload).names ("AB-1").build());
    UpdateRequest request;
    request.image = rig.image->file;
    request.all = true;

    EXPECT_EQ (rig.run (request), exitSomeDevicesFailed);
    rig.ports.waitUntilIdle();

    const std::vector<ExitCode> expected { exitSuccess, exitUpdateError, exitSuccess, exitUpdateError };
    ASSERT_EQ (rig.reporter.outcomes.size(), 4u);

    for (size_t d = 0; d < 4; ++d)
    {
        EXPECT_EQ (rig.reporter.outcomes[d].output, (int) d);
        EXPECT_EQ (rig.reporter.outcomes[d].code, expected[d]) << d << ": " << rig.reporter.outcomes[d].message;
        EXPECT_EQ (devices[d]->isComplete(), expected[d] == exitSuccess) << d;
        EXPECT_EQ (rig.perDevice[(int) d], std::vector<ExitCode> { expected[d] }) << d;
    }

    EXPECT_EQ (devices[0]->getPayload(), payload);
    EXPECT_EQ (devices[2]->getPayload(), payload);
    EXPECT_EQ (TransferRig::wireText (*other), "") << "a device of another name hears nothing";
    EXPECT_EQ (rig.reporter.results, std::vector<ExitCode> { exitSomeDevicesFailed });
    EXPECT_EQ (rig.reporter.image.sha256, ImageDigest::sha256Of (rig.image->file)) << "the image told once, for all";

    struct Combined { std::vector<ExitCode> codes; ExitCode code; };
    const Combined table[] {
        { { exitSuccess, exitSuccess }, exitSuccess },
        { { exitUpdateError, exitUpdateError }, exitUpdateError },
        { { exitSuccess, exitUpdateTimeout }, exitSomeDevicesFailed },
        { { exitUpdateError, exitUpdateTimeout }, exitSomeDevicesFailed },
        { {}, exitDeviceNotFound },
    };

    for (const auto& c : table)
        EXPECT_EQ (UpdateRun::combined (c.codes), c.code);

    // The command's reason: what the failed devices' reasons share, a step or figure
    // they differ in unknown (none, never 0), or some-devices-failed where their causes differ.
    const auto at = [] (juce::uint32 packet, UpdateCause cause, int retries = 3, juce::uint32 packets = 24)
    {
        UpdateResult r;
        r.phase = UpdatePhase::data;
        r.packetIndex = packet;
        r.retries = retries;
        r.cause = cause;
        return FailureReason::of (r, packets);
    };
    const auto outcome = [] (std::optional<FailureReason> why) { return DeviceOutcome { 0, "AB-1 MIDI", exitUpdateError, {}, why }; };
    const auto refused3 = at (3, UpdateCause::refused);
    struct Reasons { const char* what; std::vector<DeviceOutcome> outcomes; std::optional<FailureReason> reason; };
    const Reasons reasons[] {
        { "every device updated", { outcome ({}), outcome ({}) }, std::nullopt },
        { "one failure among successes", { outcome ({}), outcome (refused3) }, refused3 },
        { "alike at one step", { outcome (refused3), outcome (refused3) }, refused3 },
        { "alike at different steps, each after 3 retries", { outcome (refused3), outcome (at (5, UpdateCause::refused)) },
          FailureReason { UpdatePhase::data, std::nullopt, 24u, 3, UpdateCause::refused } },
        { "alike, after different retries", { outcome (refused3), outcome (at (3, UpdateCause::refused, 1)) },
          FailureReason { UpdatePhase::data, 3u, 24u, std::nullopt, UpdateCause::refused } },
        { "alike, transfers of different packets", { outcome (refused3), outcome (at (3, UpdateCause::refused, 3, 12)) },
          FailureReason { UpdatePhase::data, 3u, std::nullopt, 3, UpdateCause::refused } },
        { "different causes", { outcome (refused3), outcome (at (3, UpdateCause::silent)) },
          FailureReason { std::nullopt, std::nullopt, std::nullopt, std::nullopt, CheckCause::someDevicesFailed } },
    };

    for (const auto& c : reasons)
        EXPECT_EQ (UpdateRun::combinedReason (c.outcomes), c.reason) << c.what;
}
