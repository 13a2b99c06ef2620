// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedMidiPorts.h"

#include <algorithm>

namespace
{
// Walked in this order by addDevice, so a device listed both ways draws its output identifier
// before its input one.
constexpr PortDirection bothDirections[] { PortDirection::output, PortDirection::input };

// Each open port is on its direction's list, under that list's mutex, from its opening
// to its closing.
template <typename Port>
void enrol (std::mutex& guard, std::vector<Port*>& open, Port* port)
{
    std::lock_guard<std::mutex> g (guard);
    open.push_back (port);
}

template <typename Port>
void withdraw (std::mutex& guard, std::vector<Port*>& open, Port* port)
{
    std::lock_guard<std::mutex> g (guard);
    open.erase (std::remove (open.begin(), open.end(), port), open.end());
}

// Dereferencing the ports is sound only under the guard: a port withdraws itself in its
// destructor's body, before its entry is destroyed, so no pointer found here has lost its name.
template <typename Port>
juce::StringArray namesOf (std::mutex& guard, const std::vector<Port*>& open)
{
    std::lock_guard<std::mutex> g (guard);
    juce::StringArray names;

    for (auto* port : open)
        names.add (port->entry.name);

    return names;
}
} // namespace

//==============================================================================
class SimulatedMidiPorts::OutputPort : public MidiOutputPort
{
public:
    OutputPort (SimulatedMidiPorts& portsToUse, Entry entryToUse) : ports (portsToUse), entry (std::move (entryToUse))
    {
        // Done in the body, once entry is set: another thread may read it as soon as the port is
        // on the list.
        enrol (ports.listMutex, ports.openOutputs, this);
    }

    ~OutputPort() override
    {
        withdraw (ports.listMutex, ports.openOutputs, this);
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        if (ports.beforeSending)
            ports.beforeSending (message);

        for (const auto& reply : entry.device->answer (message))
            ports.queueReplies (entry.device, { reply.message }, reply.delayMs);
    }

    SimulatedMidiPorts& ports;
    const Entry entry;
};

// Created stopped. Messages that fall due before start() or after stop() are dropped for this
// port, since deliver looks at the flag at delivery time and keeps nothing for later. The callback
// is held by reference and must outlive the port.
class SimulatedMidiPorts::InputPort : public MidiInputPort
{
public:
    InputPort (SimulatedMidiPorts& portsToUse, Entry entryToUse, juce::MidiInputCallback& callbackToUse)
        : ports (portsToUse), entry (std::move (entryToUse)), callback (callbackToUse)
    {
        enrol (ports.deliveryMutex, ports.openInputs, this);
    }

    ~InputPort() override
    {
        withdraw (ports.deliveryMutex, ports.openInputs, this);
    }

    void start() override
    {
        std::lock_guard<std::mutex> g (ports.deliveryMutex);
        started = true;
    }

    void stop() override
    {
        // Waits for a callback in progress; none comes after.
        std::lock_guard<std::mutex> g (ports.deliveryMutex);
        started = false;
    }

    SimulatedMidiPorts& ports;
    const Entry entry;
    juce::MidiInputCallback& callback;
    bool started = false; // guarded by deliveryMutex
};

class SimulatedMidiPorts::DeliveryThread : public juce::Thread
{
public:
    explicit DeliveryThread (SimulatedMidiPorts& portsToUse) : juce::Thread ("Simulated MIDI input"), ports (portsToUse) {}

    void run() override { ports.runDelivery (*this); }

    SimulatedMidiPorts& ports;
};

//==============================================================================
SimulatedMidiPorts::SimulatedMidiPorts()
    : thread (std::make_unique<DeliveryThread> (*this))
{
    // Started in the body, when every member that runDelivery uses has been constructed.
    thread->startThread();
}

SimulatedMidiPorts::~SimulatedMidiPorts()
{
    {
        // The flag is set under the mutex so that the delivery thread can't test it, miss the
        // notification and then sleep for good.
        std::lock_guard<std::mutex> g (queueMutex);
        stopping = true;
        queue.clear();
    }

    queueChanged.notify_all();
    // Waits without limit: a callback in progress has to finish before the members that the thread
    // uses are destroyed.
    thread->stopThread (-1);
}

void SimulatedMidiPorts::addDevice (std::shared_ptr<SimulatedDevice> device, const PortOptions& options)
{
    jassert (device != nullptr);
    const auto name = options.portName.isNotEmpty() ? options.portName : device->getPortName();

    std::lock_guard<std::mutex> g (listMutex);

    for (const auto direction : bothDirections)
    {
        if (! options[direction].listed)
            continue;

        const juce::String kind (direction == PortDirection::output ? "out" : "in");
        // Both directions share one counter: the first device added with both ports gets
        // "sim-out-1" and "sim-in-2". Devices of the same name thus remain distinguishable.
        Entry entry { name, "sim-" + kind + "-" + juce::String (nextIdentifier++), device, options[direction].failsToOpen };
        auto& entries = entriesOf (direction);
        // Adding A and then B, both with listedFirst, lists B before A.
        entries.insert (options.listedFirst ? entries.begin() : entries.end(), std::move (entry));
    }
}

// Ports already open hold their own copy of the entry, and with it a share of the device, so
// erasing the listed entry leaves them working.
void SimulatedMidiPorts::removeDevice (const std::shared_ptr<SimulatedDevice>& device)
{
    std::lock_guard<std::mutex> g (listMutex);
    auto belongs = [&device] (const Entry& e) { return e.device == device; };

    for (const auto direction : bothDirections)
    {
        auto& entries = entriesOf (direction);
        entries.erase (std::remove_if (entries.begin(), entries.end(), belongs), entries.end());
    }
}

void SimulatedMidiPorts::removeAll()
{
    std::lock_guard<std::mutex> g (listMutex);

    for (const auto direction : bothDirections)
        entriesOf (direction).clear();
}

// The caller must hold listMutex for as long as it uses the reference.
std::vector<SimulatedMidiPorts::Entry>& SimulatedMidiPorts::entriesOf (PortDirection direction)
{
    return direction == PortDirection::output ? outputs : inputs;
}

std::vector<SimulatedMidiPorts::Entry> SimulatedMidiPorts::listed (PortDirection direction)
{
    // Under listMutex.
    std::vector<Entry> result;

    // A disconnected device is only skipped; its entry stays, so on reconnection it reappears at
    // its old place with its old identifier.
    for (const auto& e : entriesOf (direction))
        if (e.device->isConnected())
            result.push_back (e);

    return result;
}

juce::Array<juce::MidiDeviceInfo> SimulatedMidiPorts::infoOf (PortDirection direction)
{
    juce::Array<juce::MidiDeviceInfo> devices;

    {
        std::lock_guard<std::mutex> g (listMutex);

        for (const auto& e : listed (direction))
            devices.add ({ e.name, e.identifier });
    }

    // Called after the lock is released, because a hook that adds or removes a device takes
    // listMutex itself. The list returned was built before, so such changes show only in the next
    // listing.
    if (afterListing)
        afterListing();

    return devices;
}

juce::Array<juce::MidiDeviceInfo> SimulatedMidiPorts::getOutputs() { return infoOf (PortDirection::output); }
juce::Array<juce::MidiDeviceInfo> SimulatedMidiPorts::getInputs()  { return infoOf (PortDirection::input); }

// Goes through infoOf, so afterListing runs for this call too.
juce::StringArray SimulatedMidiPorts::getNames (PortDirection direction) { return portNames (infoOf (direction)); }

// Looks the identifier up afresh, so a port that vanished since the caller's scan is not found. A
// port set to fail is copied to found as well, but the result is false.
bool SimulatedMidiPorts::findOpenable (PortDirection direction, const juce::String& identifier, Entry& found)
{
    std::lock_guard<std::mutex> g (listMutex);

    for (const auto& e : listed (direction))
    {
        if (e.identifier == identifier)
        {
            found = e;
            return ! e.failsToOpen;
        }
    }

    return false; // gone from the list (or never there)
}

std::unique_ptr<MidiOutputPort> SimulatedMidiPorts::openOutput (const juce::String& identifier)
{
    Entry entry;

    if (! findOpenable (PortDirection::output, identifier, entry))
        return nullptr;

    // findOpenable has released listMutex by now; the port's constructor locks it again and would
    // deadlock otherwise.
    return std::make_unique<OutputPort> (*this, std::move (entry));
}

std::unique_ptr<MidiInputPort> SimulatedMidiPorts::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    Entry entry;

    if (! findOpenable (PortDirection::input, identifier, entry))
        return nullptr;

    return std::make_unique<InputPort> (*this, std::move (entry), callback);
}

juce::StringArray SimulatedMidiPorts::getOpenNames (PortDirection direction) const
{
    // The open inputs are guarded by the delivery mutex, which a reply's delivery holds.
    return direction == PortDirection::output ? namesOf (listMutex, openOutputs)
                                              : namesOf (deliveryMutex, openInputs);
}

// A device appears once for each of its open outputs, so it can be repeated.
std::vector<std::shared_ptr<SimulatedDevice>> SimulatedMidiPorts::getOpenOutputDevices() const
{
    std::lock_guard<std::mutex> g (listMutex);
    std::vector<std::shared_ptr<SimulatedDevice>> devices;

    for (auto* port : openOutputs)
        devices.push_back (port->entry.device);

    return devices;
}

//==============================================================================
void SimulatedMidiPorts::sendFromDevice (const std::shared_ptr<SimulatedDevice>& device, const juce::MidiMessage& message, int delayMs)
{
    queueReplies (device, { message }, delayMs);
}

void SimulatedMidiPorts::queueReplies (const std::shared_ptr<SimulatedDevice>& device,
                                       const std::vector<juce::MidiMessage>& replies, double delayMs)
{
    if (replies.empty())
        return;

    const auto due = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0.0, delayMs);

    {
        std::lock_guard<std::mutex> g (queueMutex);

        if (stopping)
            return;

        for (const auto& reply : replies)
        {
            Pending item { due, nextOrder++, device, reply };
            // Ordered by due time, then by the order queued.
            auto at = std::upper_bound (queue.begin(), queue.end(), item, [] (const Pending& a, const Pending& b)
                                        { return a.due < b.due || (a.due == b.due && a.order < b.order); });
            queue.insert (at, std::move (item));
        }
    }

    queueChanged.notify_all();
}

// Also returns true when the object is stopping. Replies queued during the wait prolong it. Called
// from an input callback it can't succeed before the time-out, as delivering stays true until that
// callback returns.
bool SimulatedMidiPorts::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (queueMutex);
    return queueChanged.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                  [this] { return (queue.empty() && ! delivering) || stopping; });
}

bool SimulatedMidiPorts::isIdle() const
{
    std::lock_guard<std::mutex> g (queueMutex);
    return queue.empty() && ! delivering;
}

// Sleeps until the front item is due, and after each wake-up starts over, because the queue may
// have been cleared or have gained an earlier item.
void SimulatedMidiPorts::runDelivery (DeliveryThread&)
{
    std::unique_lock<std::mutex> lock (queueMutex);

    while (! stopping)
    {
        if (queue.empty())
        {
            queueChanged.wait (lock);
            continue;
        }

        const auto wait = queue.front().due - juce::Time::getMillisecondCounterHiRes();

        if (wait > 0.0)
        {
            // Fractions of a microsecond are cut off, so one is added to avoid waking early: 2.5
            // ms becomes 2501 microseconds.
            queueChanged.wait_for (lock, std::chrono::microseconds ((std::int64_t) (wait * 1000.0) + 1));
            continue;
        }

        const auto item = std::move (queue.front());
        queue.pop_front();
        // Set under the same lock as the pop, so nobody sees an empty queue and takes it for idle
        // while the last message is still on its way.
        delivering = true;
        // A callback may send the next message, whose replies need queueMutex; holding it here
        // would deadlock.
        lock.unlock();

        deliver (item);

        lock.lock();
        delivering = false;
        queueChanged.notify_all();
    }
}

// Matches ports by device, not by name, so devices with identical port names don't hear each
// other's replies. With no started input the message is dropped.
void SimulatedMidiPorts::deliver (const Pending& item)
{
    std::lock_guard<std::mutex> g (deliveryMutex);

    // A callback must not open, start, stop or close ports of this object (the driver's never does).
    for (auto* port : openInputs)
        if (port->started && port->entry.device == item.device)
            port->callback.handleIncomingMidiMessage (nullptr, item.message);
}
