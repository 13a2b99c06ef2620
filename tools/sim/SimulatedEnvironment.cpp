// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedEnvironment.h"

#include <iostream>

namespace
{
juce::String environment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {}).trim();
}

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
} // namespace

SimulatedEnvironment::SimulatedEnvironment()
{
    const auto name = environment ("PELLORAN_SIM_DEVICE");
    const auto faults = parseFaultList (environment ("PELLORAN_SIM_FAULTS"));

    if (! faults.ok())
        fail ("PELLORAN_SIM_FAULTS: " + faults.error);

    const auto packetSize = numberFrom ("PELLORAN_SIM_PACKET_SIZE", 256, 0, 65535);
    const auto delayMs = numberFrom ("PELLORAN_SIM_REPLY_DELAY_MS", 0, 0, 60000);

    juce::File receivedFile;

    if (auto path = environment ("PELLORAN_SIM_RECEIVED"); path.isNotEmpty())
        receivedFile = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    if (auto path = environment ("PELLORAN_SIM_WIRE"); path.isNotEmpty())
        wireFile = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    if (name.isEmpty())
        return; // no device: no ports, so Update ends in "Device not found"

    device = std::make_shared<SimulatedDevice> (name, (juce::uint16) packetSize);
    device->setReplyDelayMs (delayMs);
    device->setFaults (faults.faults);
    device->setRecordWire (wireFile != juce::File()); // nobody else reads what it keeps

    // Written by the device itself, each time it completes an update, before it acknowledges the end.
    if (receivedFile != juce::File())
        device->setOnComplete ([receivedFile] (const std::vector<juce::uint8>& payload)
                               { receivedFile.replaceWithData (payload.data(), payload.size()); });

    ports.addDevice (device);
}

SimulatedEnvironment::~SimulatedEnvironment()
{
    if (device == nullptr || wireFile == juce::File())
        return;

    juce::String lines;

    for (const auto& word : device->getWireSummary())
        lines << word << "\n";

    wireFile.replaceWithText (lines);
}
