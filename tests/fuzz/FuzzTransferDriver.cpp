// SPDX-License-Identifier: GPL-3.0-or-later
// The driver against arbitrary MIDI messages, timer expiries and command
// timing, in every state. A real transfer against the simulated device brings the
// driver to the state the input asks for; then the input plays a sequence of steps:
// messages fed straight into handleIncomingMidiMessage (or sent through the port
// layer's delivery thread), timer expiries (timerCallback called directly, no real
// timer), the owner acting on its queued commands, device faults, disconnects and
// packet-size changes, and further presses of Update. Finally time runs on until the
// transfer has ended.
//
// Invariants: no crash or sanitizer report; progress stays within 0..1; every press of
// Update ends in exactly one result; commandUpdateSucceeded only when the device holds
// the whole image byte for byte; once the result is out the driver ends idle with its
// ports closed and sends nothing more.
//
// A forged acknowledgement (one fed in by the input, not sent by the device) cannot be
// told from the device's own: the protocol's replies carry no sequence number. Once the
// input has fed one, the success check is skipped for that input; every other check holds.
//
// Input layout, read front to back (missing bytes read as 0):
//   0 payload length (% 161)     1 packet size the device reports (% 21)
//   2 image names (% 4: device; device;other; other;device; missing device)
//   3 state to reach (% 6: idle, handshake, start, data, end, finished)
//   4 data packet to stop at     5 bit 0: reach the state by silencing the device's
//   6 payload seed                 reply to it (else: stop there with its reply judged)
//   then steps, an opcode byte (% 9) and its arguments each; see runStep.
#include "SimulatedMidiPorts.h"
#include "driver/AsyncTransferOwner.h"
#include "driver/FirmwareImage.h"
#include "driver/FirmwareUpdate.h"

#include <deque>
#include <unistd.h>

namespace
{
void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

struct NullLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

/** PELLORAN_FUZZ_TRACE=1 prints what an input does, for reading a reproducer. */
void trace (const juce::String& text)
{
    static const bool on = juce::SystemStats::getEnvironmentVariable ("PELLORAN_FUZZ_TRACE", {}).isNotEmpty();
    if (on)
        std::fprintf (stderr, "%s\n", text.toRawUTF8());
}

/** Reads the input front to back; past its end every byte is 0. */
struct InputReader
{
    const std::uint8_t* data;
    size_t size;
    size_t position = 0;

    bool done() const noexcept { return position >= size; }
    std::uint8_t byte() noexcept { return position < size ? data[position++] : 0; }
};

const juce::String deviceName { "FuzzDev" };

const juce::File& imageFile()
{
    static const juce::File file = juce::File ("/dev/shm").isDirectory()
        ? juce::File ("/dev/shm").getChildFile ("pelloran-fuzz-driver-" + juce::String (getpid()) + ".bin")
        : juce::File::createTempFile (".bin");
    return file;
}

void writeImage (const std::vector<juce::uint8>& payload, const juce::String& names)
{
    juce::MemoryOutputStream out;
    juce::uint8 sum = 0;

    for (auto b : payload)
        sum = (juce::uint8) (sum + b);

    out.write ("FRMW", 4);
    out.writeInt ((int) payload.size());
    out.writeShort (0);
    out.writeShort (0x0103);
    out.writeShort (0);
    out.writeShort (sum);
    char field[32] {};
    names.copyToUTF8 (field, 17);
    out.write (field, 32);
    out.write (payload.data(), payload.size());
    check (imageFile().replaceWithData (out.getData(), out.getDataSize()));
}

/** A plain reading of the acknowledgement's bytes, independent of the code under test. */
bool looksLikeAcknowledgement (const juce::MidiMessage& m)
{
    if (! m.isSysEx() || m.getSysExDataSize() < 4)
        return false;

    const auto* d = m.getSysExData();
    return d[1] == 0x48 && d[2] == 0x03 && d[3] == 0x7f;
}

juce::MidiMessage sysEx (std::initializer_list<juce::uint8> bytes)
{
    const std::vector<juce::uint8> v (bytes);
    return juce::MidiMessage::createSysExMessage (v.data(), (int) v.size());
}

juce::MidiMessage messageFrom (InputReader& in)
{
    const auto kind = in.byte() % 8;

    switch (kind)
    {
        case 0: return SimulatedDevice::makeAcknowledgement();
        case 1: return SimulatedDevice::makeNegativeAcknowledgement();
        case 2:
        {
            const auto size = (juce::uint16) (in.byte() | (in.byte() << 8));
            return SimulatedDevice::makeHandshakeReply (deviceName, size);
        }
        case 3: return sysEx ({ 0x7e, 0x48, 0x01 }); // the device echoing the request
        case 4:                                      // any SysEx data, bytes above 0x7f included
        case 6:                                      // a device message with any command and data
        {
            std::vector<juce::uint8> bytes;
            if (kind == 6)
                bytes = { 0x7e, 0x48 };
            const auto length = in.byte() % 48;
            for (int i = 0; i < length; ++i)
                bytes.push_back (in.byte());
            bytes.reserve (1); // never a null pointer, even for no data
            return juce::MidiMessage::createSysExMessage (bytes.data(), (int) bytes.size());
        }
        case 5:
        {
            const auto status = (juce::uint8) (in.byte() | 0x80);
            if (status == 0xf0 || status == 0xf7)
                return juce::MidiMessage::midiClock();
            const auto first = in.byte() & 0x7f;
            return juce::MidiMessage (status, first, in.byte() & 0x7f);
        }
        default:
        {
            const auto garbage = SimulatedDevice::makeGarbage();
            return garbage[(size_t) in.byte() % garbage.size()];
        }
    }
}

/** Results go into the owner's queue among the commands, as these numbers (no command's). */
constexpr int commandUpdateSucceeded = 100, commandUpdateError = 101, commandUpdateTimeout = 102, commandDeviceNotFound = 103;

bool isResult (int command)
{
    return command >= commandUpdateSucceeded;
}

/** Stands in for the panel. Commands are queued as they are delivered, every step held,
    and each taken when the input says so, in order, as a busy message thread would take
    them late. */
class FuzzOwner : public AsyncTransferOwner
{
public:
    explicit FuzzOwner (MidiPorts& ports) : driver (this, ports) {}

    void handleTransferCommand (TransferCommand command) override { queued.push_back (command); }
    void handleTransferResult (const UpdateResult& result) override
    {
        queued.push_back (result.outcome == UpdateOutcome::success          ? commandUpdateSucceeded
                        : result.outcome == UpdateOutcome::timeout          ? commandUpdateTimeout
                        : result.outcome == UpdateOutcome::deviceNotFound   ? commandDeviceNotFound
                                                                            : commandUpdateError);
    }
    bool mayTakeStep (TransferCommand) const override { return false; }

    FirmwareUpdate driver;
    std::deque<int> queued;
};

/** The port layer, kept for the whole run: starting and stopping its delivery thread
    for every input would cost more than the input itself. */
SimulatedMidiPorts& simulatedPorts()
{
    static auto* ports = new SimulatedMidiPorts();
    return *ports;
}

/** One input's world: the simulated device behind the ports, the owner and its driver. */
class Session
{
public:
    Session (std::vector<juce::uint8> imagePayload, juce::uint16 packetSize)
        : ports (simulatedPorts()),
          device (std::make_shared<SimulatedDevice> (deviceName, packetSize)),
          payload (std::move (imagePayload))
    {
        device->setRecordWire (true);
        ports.addDevice (device);
        owner = std::make_unique<FuzzOwner> (ports);
    }

    ~Session()
    {
        owner.reset(); // closes the driver's ports
        ports.waitUntilIdle();
        ports.removeAll();
        while (juce::dispatchNextMessageOnSystemQueue (true)) {} // drops commands left for it
    }

    FirmwareUpdate& driver() { return owner->driver; }

    /** Lets the device's replies arrive and moves posted commands into the owner's queue. */
    void deliver()
    {
        ports.waitUntilIdle();
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        checkProgress();
    }

    void checkProgress()
    {
        const auto p = driver().progress.load();
        check (p >= 0.0 && p <= 1.0); // false for NaN too
    }

    /** The owner acts on its oldest queued command as the panel does. */
    bool actOnce()
    {
        if (owner->queued.empty())
            return false;

        const auto command = owner->queued.front();
        owner->queued.pop_front();
        checkProgress();
        trace ("  act on command " + juce::String (command) + " in state " + juce::String ((int) driver().getSession().state())
               + ", packet " + juce::String (driver().getSession().packetIndex()) + ", progress " + juce::String (driver().progress.load()));

        if (isResult (command))
        {
            check (pressed && ! resultSeen);
            resultSeen = true;
            result = command;
            wireAtResult = device->getWireLog().size();

            if (command == commandUpdateSucceeded && ! forged)
                check (device->isComplete() && device->getPayload() == payload);
        }

        else
            driver().takeStep ((TransferCommand) command);

        deliver();
        return true;
    }

    void actOnAll()
    {
        while (actOnce()) {}
    }

    /** Update pressed: only possible while no transfer shows its overlay. A few
        transfers an input are enough, and keep it fast. */
    void pressUpdate()
    {
        actOnAll();

        if (driver().getSession().state() != stateIdle || presses == maxPresses)
            return;

        ++presses;

        if (pressed) // the previous transfer has ended: with its one result, and silence since
            check (resultSeen && device->getWireLog().size() == wireAtResult);

        device->clearReceived(); // a success must rest on this transfer alone
        pressed = true;
        resultSeen = false;
        forged = false;
        driver().beginUpdate (LoadedFirmware::read (imageFile()));
        deliver();
    }

    void feed (const juce::MidiMessage& message, bool throughPort)
    {
        forged = forged || looksLikeAcknowledgement (message);
        trace (juce::String ("  feed ") + (throughPort ? "through the port: " : "directly: ") + message.getDescription());

        if (throughPort)
            ports.sendFromDevice (device, message); // on the delivery thread, if an input is open
        else
            driver().handleIncomingMidiMessage (nullptr, message);

        deliver();
    }

    void tick()
    {
        trace ("  tick in state " + juce::String ((int) driver().getSession().state()));
        driver().timerCallback();
        deliver();
    }

    /** Time runs on: the owner acts, and the timer expires whenever the driver waits. */
    void runToEnd()
    {
        for (int round = 0; round < 4000; ++round)
        {
            actOnAll();

            if (driver().getSession().state() == stateIdle)
                break;

            tick();
        }

        actOnAll();
        trace ("end: result " + juce::String (result) + (forged ? " (forged)" : "") + ", device complete "
               + juce::String ((int) device->isComplete()) + ", wire " + device->getWireSummary().joinIntoString (" "));

        if (! pressed)
            return;

        check (resultSeen);
        check (driver().getSession().state() == stateIdle);

        if (result != commandDeviceNotFound)
            check (! driver().isOutputOpen() && ! driver().isInputOpen());

        check (device->getWireLog().size() == wireAtResult);
    }

    SimulatedMidiPorts& ports;
    std::shared_ptr<SimulatedDevice> device;
    std::unique_ptr<FuzzOwner> owner;
    const std::vector<juce::uint8> payload;

    static constexpr int maxPresses = 4;
    int presses = 0;
    bool pressed = false, resultSeen = false, forged = false;
    int result = -1;
    size_t wireAtResult = 0;
};

enum class Target { idle, handshake, start, data, end, finished };

/** Brings a fresh session to the state the input asks for. */
void reach (Session& s, Target target, int packet, bool silence)
{
    if (target == Target::idle)
        return;

    if (silence && target != Target::finished)
    {
        static const FaultPhase phases[] { FaultPhase::handshake, FaultPhase::handshake, FaultPhase::start,
                                           FaultPhase::data, FaultPhase::end };
        s.device->addFault ({ FaultAction::silent, phases[(int) target], target == Target::data ? packet : -1, 1 });
        s.pressUpdate();
        s.actOnAll();
        return;
    }

    s.pressUpdate();

    auto reached = [&]
    {
        const auto state = s.driver().getSession().state();
        switch (target)
        {
            case Target::handshake: return true; // its reply is in, commandSendStart queued
            case Target::start:     return state == stateStart;
            case Target::data:      return state == stateData && s.driver().getSession().packetIndex() > packet;
            case Target::end:       return state == stateEnd;
            case Target::idle:
            case Target::finished:
            default:                return false;
        }
    };

    while (! reached() && s.actOnce()) {}
}

void runStep (Session& s, InputReader& in)
{
    const auto op = in.byte() % 9;
    trace ("step " + juce::String (op));

    switch (op)
    {
        case 0: s.feed (messageFrom (in), false); break;
        case 1: s.feed (messageFrom (in), true); break;
        case 2: s.tick(); break;
        case 3: s.actOnce(); break;
        case 4: s.actOnAll(); break;

        case 5:
        {
            Fault fault;
            fault.action = (FaultAction) (in.byte() % 8);
            fault.phase = (FaultPhase) (in.byte() % 4);
            const auto packet = in.byte();
            fault.packet = packet == 0xff ? -1 : packet;
            fault.times = 1 + in.byte() % 4;
            s.device->addFault (fault);
            break;
        }

        case 6: s.device->setConnected (! s.device->isConnected()); break;
        case 7: s.device->setPacketSize ((juce::uint16) (in.byte() % 21)); break;
        default: s.pressUpdate(); break;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never shut down: at exit a static initialiser would tear JUCE down after the
    // framework's own static lists that its shut-down still uses.
    juce::initialiseJuce_GUI();
    static NullLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    simulatedPorts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    InputReader in { data, size };

    const auto length = in.byte() % 161; // packets of 1 byte still pass index 128
    const auto packetSize = (juce::uint16) (in.byte() % 21);
    static const char* const names[] { "FuzzDev", "FuzzDev;Other", "Other;FuzzDev", "Missing" };
    const juce::String imageNames = names[in.byte() % 4];
    const auto target = (Target) (in.byte() % 6);
    const auto packet = (int) in.byte();
    const auto silence = (in.byte() & 1) != 0;

    std::vector<juce::uint8> payload ((size_t) length);
    juce::uint32 x = in.byte();
    for (auto& b : payload)
    {
        x = x * 1664525u + 1013904223u;
        b = (juce::uint8) (x >> 24);
    }

    writeImage (payload, imageNames);

    Session session (payload, packetSize);
    trace ("payload " + juce::String (length) + ", packet size " + juce::String (packetSize) + ", names " + imageNames
           + ", target " + juce::String ((int) target) + (silence ? " silenced" : "") + ", packet " + juce::String (packet));
    reach (session, target, packet, silence);
    trace ("reached state " + juce::String ((int) session.driver().getSession().state()) + ", queued " + juce::String ((int) session.owner->queued.size()));

    for (int steps = 0; steps < 256 && ! in.done(); ++steps)
        runStep (session, in);

    session.runToEnd();
    return 0;
}
