// SPDX-License-Identifier: GPL-3.0-or-later
// A firmware-updatable MIDI device as a process of its own on the sequencer: the
// simulated device model behind a MIDI cable of a given rate, reached the way the
// operating system shows a device. See tools/virtual_device/README.md.
#include "MidiByteParser.h"
#include "MidiLink.h"
#include "SequencerEndpoint.h"
#include "UsbGadget.h"

#include "FaultList.h"
#include "SimulatedDevice.h"
#include "core/DeviceNames.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <csignal>
#include <iostream>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
// The kernel's MIDI bridge writes into a device's 4096-byte output buffer, and a
// device has a buffer of the same size for what it sends.
constexpr size_t bufferSize = 4096;
// The bridge hands a SysEx event to that buffer in pieces of one event cell.
constexpr size_t cellSize = 28;

volatile std::sig_atomic_t stopRequested = 0;

double secondsNow()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

struct Settings
{
    std::string name;
    int card = 1;
    std::string portName; // set: a user client with this port instead of a card
    int packetSize = 256;
    std::string faults;
    int replyDelayMs = 0;
    std::string link = "none";
    double latencyMs = 0.0;
    double clockBpm = 0.0;
    bool activeSensing = false;
    double awakeMicroseconds = 0.0;
    std::string receivedPath;
    std::string gadget, controller; // set: behind a USB gadget's MIDI port on the real kernel
    std::string replayPath;         // set: plays this transcript's session instead of the protocol
    std::string replaySpeed = "1";
    std::string replayRun;
    int replayOutput = -1;
};

class VirtualDevice
{
public:
    VirtualDevice (const Settings& s, std::vector<Fault> faults, MidiLink::Kind kind, std::shared_ptr<RecordedDevice> recording)
        : settings (s),
          device (std::make_shared<SimulatedDevice> (juce::String (s.name), (juce::uint16) s.packetSize)),
          endpoint (endpointOptions (s)),
          toDevice (kind, s.latencyMs / 1000.0),
          fromDevice (kind, s.latencyMs / 1000.0),
          parser ([this] (const MidiByteParser::Message& m) { received (m); })
    {
        if (! s.gadget.empty())
            gadget = std::make_unique<UsbGadget> (s.gadget, s.controller);

        device->setFaults (std::move (faults));
        device->setReplyDelayMs (s.replyDelayMs);
        device->setRecording (std::move (recording));

        if (! s.receivedPath.empty())
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (s.receivedPath));
            device->setOnComplete ([file] (const std::vector<juce::uint8>& payload)
            {
                file.replaceWithData (payload.data(), payload.size());
                std::cout << "complete " << payload.size() << std::endl;
            });
        }
    }

    static SequencerEndpoint::Options endpointOptions (const Settings& s)
    {
        if (! s.portName.empty())
            return { s.name, s.portName, -1 };
        return { s.name, s.name + device_names::portSuffix + " 1", s.card };
    }

    bool plug()
    {
        device->setConnected (true);
        const auto problem = gadget != nullptr ? gadget->plug() : endpoint.open();

        if (! problem.empty())
        {
            std::cerr << "pelloran-virtual-device: " << problem << std::endl;
            return false;
        }

        const auto now = secondsNow();
        nextClock = now;
        nextSensing = now;
        // Behind a gadget, the address a host program never sees: the function's own MIDI device.
        std::cout << "plugged " << (gadget != nullptr ? gadget->address()
                                                      : std::to_string (endpoint.client()) + ":" + std::to_string (endpoint.port()))
                  << std::endl;
        return true;
    }

    void unplug()
    {
        if (gadget != nullptr)
            gadget->unplug();
        endpoint.close();
        device->setConnected (false);
        toDevice.clear();
        fromDevice.clear();
        parser.reset();
        replies.clear();
        forHost.clear();
        std::cout << "unplugged" << std::endl;
    }

    int run()
    {
        if (! plug())
            return 1;

        bool inputOpen = true;

        while (stopRequested == 0)
        {
            pollfd watched[2] {};
            nfds_t count = 0;

            if (inputOpen)
                watched[count++] = { STDIN_FILENO, POLLIN, 0 };
            if (plugged())
                watched[count++] = { gadget != nullptr ? gadget->pollDescriptor() : endpoint.pollDescriptor(), POLLIN, 0 };

            const auto wait = sleepFor();

            timespec interval { (time_t) wait, (long) ((wait - std::floor (wait)) * 1e9) };
            if (::ppoll (watched, count, &interval, nullptr) == 0 && wait <= 0.0)
                sched_yield(); // awake before an arrival: others on the machine go first

            for (nfds_t i = 0; i < count; ++i)
            {
                if (watched[i].revents == 0)
                    continue;

                if (watched[i].fd == STDIN_FILENO)
                    inputOpen = command();
                else if (gadget != nullptr)
                    gadget->read ([this] (const std::uint8_t* b, size_t n) { fromHost (b, n, false); });
                else
                    endpoint.readEvents ([this] (const std::uint8_t* b, size_t n, bool sysEx) { fromHost (b, n, sysEx); });
            }

            advance();
        }

        if (gadget != nullptr && gadget->isPlugged())
            unplug();

        std::cout << "stats handshakes=" << device->getHandshakes() << " taken=" << device->getPacketsTaken()
                  << " refused=" << device->getPacketsRefused() << " overruns=" << overruns
                  << " dropped=" << dropped << std::endl;
        return 0;
    }

private:
    /** A line on standard input: "unplug", "plug" or "quit". False once it is closed. */
    bool command()
    {
        std::string line;

        if (! std::getline (std::cin, line))
            return false;

        if (line == "unplug" && plugged())
            unplug();
        else if (line == "plug" && ! plugged())
            plug();
        else if (line == "quit")
            stopRequested = 1;

        return true;
    }

    /** How long to sleep: until the next thing is due, or with --awake-us, that much
        less before a byte's arrival. A process woken from sleep starts some tens of
        microseconds late, which would lengthen the link's latency. */
    double sleepFor() const
    {
        const auto wait = timeout();
        const auto awake = settings.awakeMicroseconds * 1e-6;

        if (awake <= 0.0)
            return wait;

        const bool arrivalNext = toDevice.nextArrival() >= 0.0 || fromDevice.nextArrival() >= 0.0 || ! replies.empty();
        return arrivalNext ? std::max (0.0, wait - awake) : wait;
    }

    /** Seconds until the next byte arrives or the next realtime byte is due (at most 1). */
    double timeout() const
    {
        const auto now = secondsNow();
        double next = now + 1.0;
        auto consider = [&] (double t) { if (t >= 0.0) next = std::min (next, t); };

        consider (toDevice.nextArrival());
        consider (fromDevice.nextArrival());
        if (! replies.empty())
            consider (replies.front().due);
        if (! forHost.empty())
            consider (now + 0.001);
        if (plugged() && settings.clockBpm > 0.0)
            consider (nextClock);
        if (plugged() && settings.activeSensing)
            consider (nextSensing);

        return std::max (0.0, next - now);
    }

    /** An event from the host, through the card's bridge into the cable. */
    void fromHost (const std::uint8_t* bytes, size_t size, bool isSysEx)
    {
        const auto now = secondsNow();
        const bool card = settings.portName.empty() && settings.gadget.empty(); // a gadget's is the kernel's own bridge
        size_t accepted = size;

        if (card && isSysEx)
        {
            // Cell by cell; the first cell that does not fit ends the event.
            accepted = 0;
            while (accepted < size && bufferSize - toDevice.waiting() - accepted >= std::min (cellSize, size - accepted))
                accepted += std::min (cellSize, size - accepted);
        }
        else if (card && bufferSize - toDevice.waiting() < size)
            accepted = 0;

        if (accepted < size)
        {
            ++overruns;
            std::cerr << "pelloran-virtual-device: MIDI output buffer overrun (" << size << "-byte event, "
                      << accepted << " bytes taken)" << std::endl;
            std::cout << "overrun " << size << " " << accepted << std::endl;
        }

        for (size_t i = 0; i < accepted; ++i)
            toDevice.send (bytes[i], now);
    }

    /** A whole message reached the device. */
    void received (const MidiByteParser::Message& message)
    {
        if (message.empty() || message[0] != 0xf0)
            return;

        std::cout << "sysex " << message.size() << std::endl;

        const auto now = secondsNow();
        const auto answered = device->answer (juce::MidiMessage (message.data(), (int) message.size()));

        for (const auto& reply : answered)
        {
            const auto& m = reply.message;
            Reply timed { now + reply.delayMs / 1000.0, std::vector<std::uint8_t> (m.getRawData(), m.getRawData() + m.getRawDataSize()) };
            // In the order due: a recording's replies each have a delay of their own.
            replies.insert (std::upper_bound (replies.begin(), replies.end(), timed,
                                              [] (const Reply& a, const Reply& b) { return a.due < b.due; }),
                            std::move (timed));
        }


        // Gone with a reply given (the restart fault): off the bus once that reply is out.
        if (! device->isConnected())
            (answered.empty() ? vanishing : restarting) = true;
    }

    void advance()
    {
        const auto now = secondsNow();

        for (auto byte : toDevice.takeArrived (now))
        {
            parser.feed (byte);
            if (vanishing)
                break;
        }

        if (vanishing)
        {
            vanishing = false;
            unplug();
            return;
        }

        while (! replies.empty() && replies.front().due <= now)
        {
            for (auto byte : replies.front().bytes)
            {
                if (fromDevice.waiting() < bufferSize)
                    fromDevice.send (byte, now);
                else
                    ++dropped; // the device's own buffer is full: the byte is lost
            }
            replies.pop_front();
        }

        if (plugged() && settings.clockBpm > 0.0 && nextClock <= now)
        {
            fromDevice.sendRealtime (0xf8, now);
            nextClock = std::max (nextClock + 60.0 / (24.0 * settings.clockBpm), now - 0.1);
        }

        if (plugged() && settings.activeSensing && nextSensing <= now)
        {
            fromDevice.sendRealtime (0xfe, now);
            nextSensing = std::max (nextSensing + 0.3, now - 0.1);
        }

        for (auto byte : fromDevice.takeArrived (now))
        {
            if (gadget == nullptr)
                endpoint.sendByte (byte);
            else
                forHost.push_back (byte);
        }

        if (gadget != nullptr)
            sendToGadget();

        if (restarting && replies.empty() && fromDevice.nextArrival() < 0.0 && forHost.empty())
        {
            // Its reply out of the device first: behind a gadget, once the host has received
            // it (a device restarts after its last word has crossed the cable). Waited for by
            // that condition; the bound only guards against a hang.
            if (gadget != nullptr && gadget->card() >= 0)
                gadget->waitUntilReceivedByHost (30000);

            restarting = false;
            unplug();
        }
    }

    /** Into the gadget's buffer for the host as it has room: while no program reads, it
        fills with clock; a realtime byte that finds it full is lost, the device's own
        messages wait for room. */
    void sendToGadget()
    {
        while (! forHost.empty())
        {
            if (! gadget->send (forHost.front()) && forHost.front() < 0xf8)
                return;
            forHost.pop_front();
        }
    }

    bool plugged() const { return gadget != nullptr ? gadget->isPlugged() : endpoint.isOpen(); }

    struct Reply
    {
        double due;
        std::vector<std::uint8_t> bytes;
    };

    const Settings settings;
    std::shared_ptr<SimulatedDevice> device;
    std::unique_ptr<UsbGadget> gadget;
    SequencerEndpoint endpoint;
    MidiLink toDevice, fromDevice;
    MidiByteParser parser;
    std::deque<Reply> replies;
    std::deque<std::uint8_t> forHost; // waiting for room in the gadget's buffer
    double nextClock = 0.0, nextSensing = 0.0;
    bool vanishing = false, restarting = false;
    long overruns = 0, dropped = 0;
};

void requestStop (int) { stopRequested = 1; }
} // namespace

int main (int argc, char** argv)
{
    Settings s;
    CLI::App app { "A firmware-updatable MIDI device on the ALSA sequencer, for tests" , "pelloran-virtual-device" };
    app.add_option ("name", s.name, "the device's name (its card client is named so)")->required();
    app.add_option ("--card", s.card, "card number: client 16 + 4 x card, port \"<name> MIDI 1\"")->check (CLI::Range (0, 27));
    app.add_option ("--port-name", s.portName, "appear as a user client with this port name instead of a card");
    app.add_option ("--packet-size", s.packetSize, "packet size the device reports")->check (CLI::Range (0, 65535));
    app.add_option ("--faults", s.faults, "faults to inject, action:phase[:packet[:times]],...");
    app.add_option ("--reply-delay-ms", s.replyDelayMs, "delay before each reply")->check (CLI::Range (0, 60000));
    app.add_option ("--link", s.link, "the cable: din (3125 B/s), usb (1 ms frames) or none")->check (CLI::IsMember ({ "din", "usb", "none" }));
    app.add_option ("--latency-ms", s.latencyMs, "added latency, each way")->check (CLI::Range (0.0, 10000.0));
    app.add_option ("--clock-bpm", s.clockBpm, "send MIDI clock at this tempo (0: none)")->check (CLI::Range (0.0, 1000.0));
    app.add_flag ("--active-sensing", s.activeSensing, "send Active Sensing every 300 ms");
    app.add_option ("--awake-us", s.awakeMicroseconds, "wake this long before each arrival and wait out the rest awake (costs CPU), for benchmarks")->check (CLI::Range (0.0, 100000.0));
    app.add_option ("--received", s.receivedPath, "file the payload is written to when an update completes");
    auto* gadget = app.add_option ("--gadget", s.gadget, "on the real kernel: the configfs directory of a USB MIDI gadget to play, plugged by binding it");
    auto* controller = app.add_option ("--controller", s.controller, "the USB device controller the gadget binds to (with --gadget)");
    gadget->needs (controller);
    controller->needs (gadget);
    app.add_option ("--replay", s.replayPath, "play the device's side of this pelloran-cli --log transcript instead of the protocol");
    app.add_option ("--replay-speed", s.replaySpeed, "with --replay: the recorded delays divided by this (a number above 0), or max for none");
    app.add_option ("--replay-run", s.replayRun, "with --replay: the run to play (its tag in the transcript; default: the last)");
    app.add_option ("--replay-output", s.replayOutput, "with --replay: the device of a run that updated several (--all): its output")->check (CLI::Range (0, 1000));
    CLI11_PARSE (app, argc, argv);

    std::shared_ptr<RecordedDevice> recording;

    if (! s.replayPath.empty())
    {
        const auto speed = RecordedDevice::speedFrom (s.replaySpeed);

        if (! speed.has_value())
        {
            std::cerr << "pelloran-virtual-device: --replay-speed must be a number above 0 or max, not " << s.replaySpeed << std::endl;
            return 2;
        }

        RecordingChoice choice { s.replayRun, s.replayOutput >= 0 ? std::optional<int> (s.replayOutput) : std::nullopt };
        auto read = readRecordingFile (s.replayPath, choice);

        if (! read.session.has_value())
        {
            std::cerr << "pelloran-virtual-device: " << read.error << std::endl;
            return 2;
        }

        if (! read.note.empty())
            std::cerr << "pelloran-virtual-device: " << read.note << std::endl;

        // Said on standard output too, for whoever drives the process.
        recording = std::make_shared<RecordedDevice> (std::move (*read.session), *speed, [] (const std::string& said)
        {
            std::cerr << "pelloran-virtual-device: " << said << std::endl;
            std::cout << said << std::endl;
        });
        std::cerr << "pelloran-virtual-device: " << recording->summary() << std::endl;
    }

    const auto faults = parseFaultList (juce::String (s.faults));
    if (! faults.ok())
    {
        std::cerr << "pelloran-virtual-device: --faults: " << faults.error << std::endl;
        return 2;
    }

    const auto kind = MidiLink::kindFromName (s.link.c_str()); // CLI11 has checked the name

    ::prctl (PR_SET_TIMERSLACK, 1UL); // wake when asked, not up to 50 us later
    std::signal (SIGTERM, requestStop);
    std::signal (SIGINT, requestStop);

    VirtualDevice device (s, faults.faults, kind, std::move (recording));
    return device.run();
}
