// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/UpdateDriver.h"
#include "SimulatedMidiPorts.h"
#include "support/ImageBuilder.h"
#include "support/TransferRig.h"

#include <gtest/gtest.h>

namespace
{
// Runs firmware updates against simulated MIDI devices and checks the exit code, what was reported
// and which messages reached the wire. DriverRig holds the ports, a recorded device, the stop flag
// and a RecordingReporter; its update calls write an image file and run an UpdateDriver on it. The
// reporter stores what it is told, and its hooks let a test act in the middle of a run, for
// instance to raise the stop flag. The wire is read as text such as "hs start d0 end", in places
// only after waiting for the ports to fall idle. The last test runs AllDevicesUpdate over several
// devices at once.
struct Streams
{
    std::ostringstream written, errors;
};

/** Records what the driver reports, and what was open when the result came. */
class RecordingReporter : private Streams, public Reporter
{
public:
    // Streams comes first in the list of bases because bases are built in that order: written and
    // errors must exist before Reporter is given them.
    RecordingReporter (SimulatedMidiPorts& portsToWatch) : Reporter (written, errors), ports (portsToWatch) {}

    void portsListed (const PortListing&) override {}
    void imageInspected (const ImageReport&) override {}
    void imagePacked (const PackedImage&) override {}
    void devicePortsFound (const DevicePorts& found) override { device = found; }
    void transferStarted (const TransferStart& s) override { start = s; }

    void transferProgressed (const TransferProgress& progress) override
    {
        done.push_back (progress.packetsDone);

        if (onProgress)
            onProgress (progress);
    }

    void finished (ExitCode code, const juce::String&) override
    {
        results.push_back (code);
        openAtResult = ports.getOpenNames (PortDirection::output).size() + ports.getOpenNames (PortDirection::input).size();
    }

    SimulatedMidiPorts& ports;
    DevicePorts device;
    TransferStart start;
    std::vector<juce::uint32> done;
    std::vector<ExitCode> results;
    int openAtResult = -1;
    std::function<void (const TransferProgress&)> onProgress;
};

struct DriverRig
{
    DriverRig()
    {
        // Recording is switched on before the device is added, so that nothing sent to it can be
        // missed. Tests that add devices of their own must switch it on for each one whose wire
        // they read.
        device->setRecordWire (true);
        ports.addDevice (device);
    }

    ExitCode update (const std::vector<juce::uint8>& payload, const juce::String& names = "AB-1", const juce::String& chosen = {})
    {
        image = std::make_unique<ScopedImageFile> (ImageBuilder().payload (payload).names (names).build());
        UpdateDriver driver (ports, reporter, interrupt);
        return driver.run (image->file, chosen);
    }

    SimulatedMidiPorts ports;
    std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice> ("AB-1", 16);
    CapturingLogger log;
    std::atomic<bool> interrupt { false };
    RecordingReporter reporter { ports };
    std::unique_ptr<ScopedImageFile> image;
};
} // namespace

TEST (UpdateDriver, WholeUpdateReportsEveryStepAndClosesThePortsBeforeTheResult)
{
    DriverRig rig;
    const auto payload = ImageBuilder::countingPayload (100);

    EXPECT_EQ (rig.update (payload), exitSuccess);
    EXPECT_EQ (rig.device->getPayload(), payload);
    EXPECT_EQ (rig.reporter.device.outputsFound, juce::StringArray ("AB-1 MIDI"));
    EXPECT_EQ (rig.reporter.start.packets, 7u);
    EXPECT_EQ (rig.reporter.start.packetSize, 16);
    EXPECT_EQ (rig.reporter.done.back(), 7u);
    EXPECT_EQ (rig.reporter.results, std::vector<ExitCode> { exitSuccess });
    EXPECT_EQ (rig.reporter.openAtResult, 0);
    EXPECT_EQ (TransferRig::wireText (*rig.device), "hs start d0 d1 d2 d3 d4 d5 d6 end");
}

TEST (UpdateDriver, InterruptStopsBeforeTheNextMessageAndNeverSendsTheEnd)
{
    DriverRig rig;
    rig.device->setReplyDelayMs (5);
    rig.reporter.onProgress = [&rig] (const TransferProgress& p)
    {
        if (p.packetsDone == 3)
            rig.interrupt = true; // as the Ctrl-C handler does, between two packets
    };

    EXPECT_EQ (rig.update (ImageBuilder::countingPayload (100)), exitInterrupted);
    EXPECT_EQ (rig.reporter.results, std::vector<ExitCode> { exitInterrupted });
    EXPECT_EQ (rig.reporter.openAtResult, 0) << "ports closed before the result is told";

    rig.ports.waitUntilIdle();
    EXPECT_EQ (TransferRig::wireText (*rig.device), "hs start d0 d1 d2");
    EXPECT_FALSE (rig.device->isComplete());
}

TEST (UpdateDriver, InterruptWhileTheDeviceIsSilentIsSeenWithoutWaitingForATimeOut)
{
    DriverRig rig;
    rig.device->setFaults ({ { FaultAction::silent, FaultPhase::start, -1, 1 } });

    // Raised from another thread once the start message is out, as a signal would be.
    std::thread ctrlC ([&rig]
    {
        while (rig.device->getWireSummary().size() < 2)
            std::this_thread::yield();
        rig.interrupt = true;
    });

    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ (rig.update (ImageBuilder::countingPayload (40)), exitInterrupted);
    ctrlC.join();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, (juce::uint32) FirmwareUpdate::timeoutMs)
        << "stopped on the flag, not on the engine's time-out";
    EXPECT_EQ (TransferRig::wireText (*rig.device), "hs start");
}

TEST (UpdateDriver, ResultsOfTheEngineBecomeExitCodes)
{
    struct Case { const char* what; std::vector<Fault> faults; ExitCode code; };
    const std::vector<Case> cases {
        { "refused packet", { { FaultAction::nak, FaultPhase::data, 1, 4 } }, exitUpdateError },
        { "wrong reply to the end", { { FaultAction::wrong, FaultPhase::end, -1, 1 } }, exitUpdateError },
    };

    for (const auto& c : cases)
    {
        DriverRig rig;
        rig.device->setFaults (c.faults);
        EXPECT_EQ (rig.update (ImageBuilder::countingPayload (50)), c.code) << c.what;
        EXPECT_EQ (rig.reporter.openAtResult, 0) << c.what;
    }

    DriverRig missing;
    EXPECT_EQ (missing.update ({ 1, 2 }, "Other"), exitDeviceNotFound);
    EXPECT_TRUE (missing.reporter.device.outputsFound.isEmpty());
}

TEST (UpdateDriver, AChosenDeviceReplacesTheOneTheImageNames)
{
    DriverRig rig;
    auto other = std::make_shared<SimulatedDevice> ("Bench", 16);
    rig.ports.addDevice (other);
    const auto payload = ImageBuilder::countingPayload (40);

    EXPECT_EQ (rig.update (payload, "AB-1", "Bench"), exitSuccess);
    EXPECT_EQ (other->getPayload(), payload);
    EXPECT_EQ (TransferRig::wireText (*rig.device), "") << "the device the image names hears nothing";
    EXPECT_EQ (rig.reporter.device.wanted, juce::StringArray ("Bench MIDI"));

    DriverRig absent;
    EXPECT_EQ (absent.update (payload, "AB-1", "Nobody"), exitDeviceNotFound);
    EXPECT_EQ (TransferRig::wireText (*absent.device), "");
}

TEST (UpdateDriver, InvalidImageIsRefusedBeforeAnyPortIsOpened)
{
    DriverRig rig;
    rig.image = std::make_unique<ScopedImageFile> (ImageBuilder().payload ({ 1, 2, 3 }).names ("AB-1").checksum (0).build());
    UpdateDriver driver (rig.ports, rig.reporter, rig.interrupt);

    EXPECT_EQ (driver.run (rig.image->file), exitInvalidImage);
    EXPECT_EQ (TransferRig::wireText (*rig.device), "");
    EXPECT_TRUE (rig.log.lines.isEmpty()) << "not even a port scan";
}
