// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SimulatedDevice.h"
#include "ports/MidiPorts.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The two ports a device offers: the one the program sends to, the one it hears. */
enum class PortDirection
{
    output,
    input
};

/** How a simulated device's ports are listed. */
struct SimulatedPortOptions
{
    /** One direction's port. */
    struct Port
    {
        bool listed = true;
        bool failsToOpen = false;
    };

    Port output, input;
    juce::String portName; // empty: the device's own port name
    bool listedFirst = false; // before the ports already listed, as a port plugged in may be

    Port& operator[] (PortDirection direction)             { return direction == PortDirection::output ? output : input; }
    const Port& operator[] (PortDirection direction) const { return direction == PortDirection::output ? output : input; }

    /** The port of this direction alone, the other not listed. */
    static SimulatedPortOptions only (PortDirection direction)
    {
        SimulatedPortOptions o;
        o[direction == PortDirection::output ? PortDirection::input : PortDirection::output].listed = false;
        return o;
    }

    static SimulatedPortOptions named (juce::String name) { SimulatedPortOptions o; o.portName = std::move (name); return o; }
    SimulatedPortOptions& failing (PortDirection direction) { (*this)[direction].failsToOpen = true; return *this; }
    SimulatedPortOptions& first()                           { listedFirst = true; return *this; }
};

/** A MidiPorts of simulated devices. Each device added offers an output and an input
    port, by default named "<device> MIDI", in the order added. A message sent to an
    output port reaches its device at once (on the sender's thread); the device's
    replies are delivered to every started input port of that device on this object's
    own delivery thread, as a real MIDI input does, after the device's reply delay.

    Port set-ups: only the output or only the input, a port that fails to open, any
    port name (near misses, identical names for two devices), devices that vanish from
    the lists (SimulatedDevice::setConnected or the vanish fault) and come back. Every
    port listed gets an identifier of its own, never reused; a port is opened by it,
    and one no longer listed does not open.

    Must outlive every port it opened. Thread-safe. */
class SimulatedMidiPorts : public MidiPorts
{
public:
    using PortOptions = SimulatedPortOptions;

    SimulatedMidiPorts();
    ~SimulatedMidiPorts() override;

    /** Lists the device's ports after those already there. */
    void addDevice (std::shared_ptr<SimulatedDevice> device, const PortOptions& options = {});
    /** Takes every port of the device off the lists; ports already open stay usable. */
    void removeDevice (const std::shared_ptr<SimulatedDevice>& device);
    void removeAll();

    /** Sends a message from the device to its started input ports, as if it had sent it unasked. */
    void sendFromDevice (const std::shared_ptr<SimulatedDevice>& device, const juce::MidiMessage& message, int delayMs = 0);

    /** Runs on the caller's thread each time a port list has been fetched, before it is
        returned: lets a test plug in or remove ports between a scan and the opening. */
    std::function<void()> afterListing;

    /** Runs on the sender's thread for each message sent to an output, before the
        device sees it (so no reply to it is on its way yet). */
    std::function<void (const juce::MidiMessage&)> beforeSending;

    /** Waits until every reply queued so far has been delivered (or dropped). False on time-out. */
    bool waitUntilIdle (int timeoutMs = 10000);
    bool isIdle() const;

    /** Names of the ports of a direction currently open, in the order opened. */
    juce::StringArray getOpenNames (PortDirection direction) const;
    /** Devices behind the open ports. */
    std::vector<std::shared_ptr<SimulatedDevice>> getOpenOutputDevices() const;

    //==============================================================================
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;

    /** The names of a direction's ports as getOutputs or getInputs lists them, in list order. */
    juce::StringArray getNames (PortDirection direction);

private:
    class OutputPort;
    class InputPort;
    class DeliveryThread;

    struct Entry
    {
        juce::String name;
        juce::String identifier;
        std::shared_ptr<SimulatedDevice> device;
        bool failsToOpen = false;
    };

    struct Pending
    {
        double due = 0.0; // Time::getMillisecondCounterHiRes
        std::uint64_t order = 0;
        std::shared_ptr<SimulatedDevice> device;
        juce::MidiMessage message;
    };

    std::vector<Entry>& entriesOf (PortDirection direction);
    std::vector<Entry> listed (PortDirection direction);
    juce::Array<juce::MidiDeviceInfo> infoOf (PortDirection direction);
    bool findOpenable (PortDirection direction, const juce::String& identifier, Entry& found);
    void queueReplies (const std::shared_ptr<SimulatedDevice>& device, const std::vector<juce::MidiMessage>& replies, double delayMs);
    void deliver (const Pending& item);
    void runDelivery (DeliveryThread& thread);

    // The port lists, one a direction, and the open outputs.
    mutable std::mutex listMutex;
    std::vector<Entry> outputs, inputs;
    std::vector<OutputPort*> openOutputs;
    int nextIdentifier = 1;

    // The replies waiting for delivery.
    mutable std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<Pending> queue;
    std::uint64_t nextOrder = 0;
    bool delivering = false;
    bool stopping = false;

    // Open input ports; held while a reply is handed to a callback, so that stopping or
    // closing an input waits for a callback in progress and none follows it.
    mutable std::mutex deliveryMutex;
    std::vector<InputPort*> openInputs;

    std::unique_ptr<DeliveryThread> thread;
};
