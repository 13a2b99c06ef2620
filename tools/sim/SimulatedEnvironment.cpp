// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedEnvironment.h"

#include <iostream>

namespace
{
// An unset variable, an empty one and one of spaces alone all come back as an empty string, which
// the callers take as not set.
juce::String environment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {}).trim();
}

// Ends the process with status 2 while the constructor is still running, so the destructor does
// not run and no wire file is written.
[[noreturn]] void fail (const juce::String& message)
{
    std::cerr << "PelloranSim: " << message << std::endl;
    std::exit (2);
}

int numberFrom (const char* name, int fallback, int minimum, int maximum)
{
    const auto text = environment (name);

    if (text.isEmpty())
        return fallback;

    if (! text.containsOnly ("0123456789") || text.getLargeIntValue() < minimum || text.getLargeIntValue() > maximum)
        fail (juce::String (name) + " must be a whole number from " + juce::String (minimum) + " to "
              + juce::String (maximum) + ", not '" + text + "'");

    return text.getIntValue();
}

/** PELLORAN_SIM_REPLAY: the device plays that transcript's session, under its recorded
    name and port name. What it says (where the program parts from the recording) goes to
    standard error. */
std::shared_ptr<RecordedDevice> recordingFromEnvironment()
{
    const auto path = environment ("PELLORAN_SIM_REPLAY");

    if (path.isEmpty())
        return nullptr;

    const auto speedText = environment ("PELLORAN_SIM_REPLAY_SPEED");
    const auto speed = RecordedDevice::speedFrom (speedText.isEmpty() ? "1" : speedText.toStdString());

    if (! speed.has_value())
        fail ("PELLORAN_SIM_REPLAY_SPEED must be a number above 0 or \"max\", not '" + speedText + "'");

    RecordingChoice choice;
    choice.runId = environment ("PELLORAN_SIM_REPLAY_RUN").toStdString();

    if (const auto output = environment ("PELLORAN_SIM_REPLAY_OUTPUT"); output.isNotEmpty())
        choice.output = numberFrom ("PELLORAN_SIM_REPLAY_OUTPUT", 0, 0, 1000);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    auto read = readRecordingFile (file.getFullPathName().toStdString(), choice);

    if (! read.session.has_value())
        fail (juce::String (read.error));

    if (! read.note.empty())
        std::cerr << "PelloranSim: " << read.note << std::endl;

    auto device = std::make_shared<RecordedDevice> (std::move (*read.session), *speed,
                                                    [] (const std::string& said) { std::cerr << "PelloranSim: " << said << std::endl; });
    std::cerr << "PelloranSim: " << device->summary() << std::endl;
    return device;
}
} // namespace

SimulatedEnvironment::SimulatedEnvironment()
{
    // A test's hold between the program's image check and its first look at the ports:
    // every listing waits until the file exists (a minute at most).
    if (auto path = environment ("PELLORAN_SIM_HOLD_PORTS"); path.isNotEmpty())
    {
        const auto gate = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        ports.afterListing = [gate]
        {
            for (const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
                 ! gate.exists() && juce::Time::getMillisecondCounter() < giveUp;)
                juce::Thread::sleep (5);
        };
    }

    if (auto recording = recordingFromEnvironment())
    {
        const auto& session = recording->session();
        const auto name = session.deviceName().empty() ? juce::String ("Recorded device") : juce::String (session.deviceName());
        auto device = std::make_shared<SimulatedDevice> (name);
        device->setRecording (recording);
        ports.addDevice (device, SimulatedPortOptions::named (juce::String (session.portName)));
        return;
    }

    const auto name = environment ("PELLORAN_SIM_DEVICE");
    const auto count = numberFrom ("PELLORAN_SIM_COUNT", 1, 1, 16);
    const auto packetSize = numberFrom ("PELLORAN_SIM_PACKET_SIZE", 256, 0, 65535);
    const auto delayMs = numberFrom ("PELLORAN_SIM_REPLY_DELAY_MS", 0, 0, 60000);

    for (int n = 1; n <= count; ++n)
    {
        // The first device's settings have no number, as when there is one device.
        const auto suffix = n == 1 ? juce::String() : "_" + juce::String (n);
        const auto fileSuffix = n == 1 ? juce::String() : "." + juce::String (n);
        const auto faultsVariable = "PELLORAN_SIM_FAULTS" + suffix;
        const auto faults = parseFaultList (environment (faultsVariable.toRawUTF8()));

        if (! faults.ok())
            fail (faultsVariable + ": " + faults.error);

        juce::File receivedFile, wireFile;

        if (auto path = environment ("PELLORAN_SIM_RECEIVED"); path.isNotEmpty())
            receivedFile = juce::File::getCurrentWorkingDirectory().getChildFile (path + fileSuffix);

        if (auto path = environment ("PELLORAN_SIM_WIRE"); path.isNotEmpty())
            wireFile = juce::File::getCurrentWorkingDirectory().getChildFile (path + fileSuffix);

        if (name.isEmpty())
            return; // no device: no ports, so Update ends in "Device not found"

        auto device = std::make_shared<SimulatedDevice> (name, (juce::uint16) packetSize);
        device->setReplyDelayMs (delayMs);
        device->setFaults (faults.faults);
        device->setRecordWire (wireFile != juce::File()); // nobody else reads what it keeps

        // Written by the device itself, each time it completes an update, before it acknowledges the end.
        if (receivedFile != juce::File())
            device->setOnComplete ([receivedFile] (const std::vector<juce::uint8>& payload)
                                   { receivedFile.replaceWithData (payload.data(), payload.size()); });

        ports.addDevice (device);
        devices.push_back ({ device, wireFile });
    }
}

// Members outlive the destructor's body, so the devices can still be read here. The summary is
// written in one go, replacing an older file.
SimulatedEnvironment::~SimulatedEnvironment()
{
    for (const auto& d : devices)
    {
        if (d.wireFile == juce::File())
            continue;

        juce::String lines;

        for (const auto& word : d.device->getWireSummary())
            lines << word << "\n";

        d.wireFile.replaceWithText (lines);
    }
}
