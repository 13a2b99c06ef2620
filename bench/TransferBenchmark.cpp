// SPDX-License-Identifier: GPL-3.0-or-later
// Whole transfers against the simulated device replying at once: packets of 256 bytes,
// log lines to a null logger. Reports acknowledged packets per second and the peak
// resident memory of each case against its targets (>= 20,000 packets/s, that is at most
// 50 us of the driver's own time a packet; peak <= 3 x payload + 30 MiB). Reports, never fails
// on a figure: timings on a shared machine are not a test.
#include "SimulatedMidiPorts.h"
#include "BenchmarkMain.h"
#include "driver/AsyncTransferOwner.h"
#include "driver/FirmwareImage.h"
#include "driver/FirmwareUpdate.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace
{
constexpr juce::uint16 packetSize = 256;

struct NullLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

/** Watches the driver as the panel does and remembers the result. */
class BenchOwner : public AsyncTransferOwner
{
public:
    explicit BenchOwner (MidiPorts& ports) : driver (this, ports) {}

    void handleTransferCommand (TransferCommand command) override
    {
        if (command == commandReset)
            resetSeen = true;
    }

    void handleTransferResult (const UpdateResult& ended) override { result = ended; }

    FirmwareUpdate driver;
    std::optional<UpdateResult> result;
    bool resetSeen = false;
};

/** The payload, made a chunk at a time so that it is never held whole. */
template <typename Use>
void forEachPayloadChunk (size_t size, Use&& use)
{
    std::vector<juce::uint8> chunk (65536);
    juce::uint32 x = 12345;

    for (size_t done = 0; done < size; done += chunk.size())
    {
        const auto n = std::min (chunk.size(), size - done);

        for (size_t i = 0; i < n; ++i)
        {
            x = x * 1664525u + 1013904223u;
            chunk[i] = (juce::uint8) (x >> 24);
        }

        use (chunk.data(), n);
    }
}

struct Image
{
    juce::File file;
    juce::uint64 digest = 0;
};

Image writeImage (size_t size)
{
    juce::uint8 sum = 0;
    Image image;
    image.digest = SimulatedDevice::digest (nullptr, 0);
    forEachPayloadChunk (size, [&] (const juce::uint8* data, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            sum = (juce::uint8) (sum + data[i]);
        image.digest = SimulatedDevice::digest (data, n, image.digest);
    });

    image.file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("pelloran-bench", ".bin");
    juce::FileOutputStream out (image.file);
    out.write ("FRMW", 4);
    out.writeInt ((int) size);
    out.writeShort (0);
    out.writeShort (0x0100);
    out.writeShort (0);
    out.writeShort (sum);
    char names[32] {};
    std::strcpy (names, "BenchDev");
    out.write (names, sizeof (names));
    forEachPayloadChunk (size, [&] (const juce::uint8* data, size_t n) { out.write (data, n); });
    out.flush();
    return image;
}

double peakResidentMiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0; // kB

    return 0.0;
}

void resetPeakResident()
{
    // Linux 4.0 and later: "5" sets the peak resident size to the current one.
    std::ofstream ("/proc/self/clear_refs") << "5";
}

struct Figures
{
    double packetsPerSecond = 0, microsecondsPerPacket = 0, peakMiB = 0, limitMiB = 0;
    juce::int64 packets = 0;
};

std::map<std::string, Figures> figures;

void transfer (benchmark::State& state, size_t payloadSize, const char* label)
{
    NullLogger quiet;
    auto* previousLogger = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (&quiet);

    const auto image = writeImage (payloadSize);
    const auto packets = (juce::int64) ((payloadSize + packetSize - 1) / packetSize);

    SimulatedMidiPorts ports;
    auto device = std::make_shared<SimulatedDevice> ("BenchDev", packetSize);
    device->setRecordWire (false);
    ports.addDevice (device);

    resetPeakResident();
    double seconds = 0;

    for (auto _ : state)
    {
        BenchOwner owner (ports);
        const auto started = juce::Time::getMillisecondCounterHiRes();

        owner.driver.beginUpdate (LoadedFirmware::read (image.file));

        while (! owner.resetSeen)
            juce::dispatchNextMessageOnSystemQueue (false);

        seconds += (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        if (! owner.result.has_value() || owner.result->outcome != UpdateOutcome::success || ! device->isComplete() || device->getPayloadDigest() != image.digest)
        {
            state.SkipWithError ("the transfer did not deliver the image");
            break;
        }

        device->clearReceived();
    }

    const auto total = (double) packets * (double) state.iterations();
    Figures f;
    f.packets = packets;
    f.packetsPerSecond = total / seconds;
    f.microsecondsPerPacket = seconds * 1e6 / total;
    f.peakMiB = peakResidentMiB();
    f.limitMiB = 3.0 * (double) payloadSize / (1024.0 * 1024.0) + 30.0;
    figures[label] = f;

    state.counters["packets"] = (double) packets;
    state.counters["packets/s"] = f.packetsPerSecond;
    state.counters["us/packet"] = f.microsecondsPerPacket;
    state.counters["peak_MiB"] = f.peakMiB;
    state.counters["limit_MiB"] = f.limitMiB;

    image.file.deleteFile();
    juce::Logger::setCurrentLogger (previousLogger);
}

// 16 MiB exactly would need 65536 packets of 256 bytes, one more than a 16-bit count can
// announce (the driver refuses it); the largest image it sends at this size is one packet less.
constexpr size_t oneMiB = 1024 * 1024;
constexpr size_t sixteenMiB = 16 * oneMiB - packetSize;

BENCHMARK_CAPTURE (transfer, 1MiB, oneMiB, "transfer 1 MiB")->Iterations (4)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (transfer, 16MiB_less_one_packet, sixteenMiB, "transfer 16 MiB less 256 B")->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

/** What one look of the driver's port watch costs: the system's outputs and inputs listed
    once each, as FirmwareUpdate does four times a second while an update runs. Without a
    sequencer (no /dev/snd here) the lists are empty; bench/midi-figures.sh runs it over the
    emulated one. */
void portWatchLook (benchmark::State& state)
{
    auto& ports = MidiPorts::system();
    MidiPorts::keepLibraryMessagesOff();
    int listed = 0;

    for (auto _ : state)
        listed = ports.getOutputs().size() + ports.getInputs().size();

    state.counters["ports"] = listed;
    state.counters["core_percent_at_4_a_second"] = benchmark::Counter (1.0 / (4.0 * 100.0), benchmark::Counter::kIsIterationInvariantRate
                                                                                     | benchmark::Counter::kInvert);
}

BENCHMARK (portWatchLook)->Unit (benchmark::kMicrosecond)->MinTime (0.5);
} // namespace

int main (int argc, char** argv)
{
    if (const auto failed = runBenchmarks (argc, argv))
        return failed;

    for (const auto& [name, f] : figures)
    {
        const bool fast = f.packetsPerSecond >= 20000.0;
        const bool small = f.peakMiB <= f.limitMiB;
        std::printf ("%s: %lld packets, %.0f packets/s (%.1f us a packet; target >= 20000: %s), "
                     "peak %.1f MiB (target <= %.1f MiB: %s)\n",
                     name.c_str(), (long long) f.packets, f.packetsPerSecond, f.microsecondsPerPacket,
                     fast ? "met" : "MISSED", f.peakMiB, f.limitMiB, small ? "met" : "MISSED");
    }

    return 0;
}
