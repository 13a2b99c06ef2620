// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DeviceChoice.h"

#include "core/DeviceNames.h"

// Finds the devices an update may go to by handing plain port names to the core's matching rule
// and turning the positions it returns back into JUCE port details. byPort builds on matching for
// names and positions alike.
juce::String DeviceEndpoint::describe() const
{
    return "output " + juce::String (output) + " \"" + name() + "\"";
}

juce::Array<DeviceEndpoint> DeviceChoice::matching (const Ports& outputs, const Ports& inputs, const juce::StringArray& names)
{
    // Keeps every port, in order, because the positions that come back index the original lists.
    const auto asStrings = [] (const Ports& ports)
    {
        std::vector<std::string> strings;
        for (const auto& port : ports)
            strings.push_back (port.name.toStdString());
        return strings;
    };

    std::vector<std::string> wanted;
    for (const auto& name : names)
        wanted.push_back (name.toStdString());

    juce::Array<DeviceEndpoint> devices;

    for (const auto& found : device_names::devicesOf (asStrings (outputs), asStrings (inputs), wanted))
    {
        DeviceEndpoint device;
        device.output = found.output;
        device.outputInfo = outputs[found.output];
        device.input = found.input;
        // Without an input the details stay empty, and complete() is false.
        if (found.input >= 0)
            device.inputInfo = inputs[found.input];
        devices.add (device);
    }

    return devices;
}

bool DeviceChoice::isPosition (const juce::String& port)
{
    // Nine digits at most, since 999999999 still fits an int; a longer number is treated as a
    // name.
    return port.isNotEmpty() && port.length() <= 9 && port.containsOnly ("0123456789");
}

juce::Array<DeviceEndpoint> DeviceChoice::byPort (const Ports& outputs, const Ports& inputs, const juce::String& port)
{
    if (! isPosition (port))
        return matching (outputs, inputs, { port });

    const auto position = port.getIntValue();
    juce::Array<DeviceEndpoint> at;

    // Matching by name first gives the device its paired input. With outputs A, B, A, position 2
    // matches both A's and keeps the second. A position past the end gives no device.
    if (position < outputs.size())
        for (const auto& device : matching (outputs, inputs, { outputs[position].name }))
            if (device.output == position)
                at.add (device);

    return at;
}
