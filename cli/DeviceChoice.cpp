// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DeviceChoice.h"

juce::String DeviceEndpoint::describe() const
{
    return "output " + juce::String (output) + " \"" + name() + "\"";
}

juce::String DeviceChoice::withoutNumbering (const juce::String& portName)
{
    const auto dash = portName.indexOf ("- ");
    return dash > 0 && portName.substring (0, dash).containsOnly ("0123456789") ? portName.substring (dash + 2) : portName;
}

juce::Array<DeviceEndpoint> DeviceChoice::matching (const Ports& outputs, const Ports& inputs, const juce::StringArray& names)
{
    juce::Array<DeviceEndpoint> devices;

    for (int o = 0; o < outputs.size(); ++o)
    {
        const auto& name = outputs[o].name;

        if (! names.contains (name) && ! names.contains (withoutNumbering (name)))
            continue;

        DeviceEndpoint device;
        device.output = o;
        device.outputInfo = outputs[o];

        // The how-many-th output of this name it is picks the input of that name.
        int nth = 0;

        for (int before = 0; before < o; ++before)
            nth += outputs[before].name == name ? 1 : 0;

        for (int i = 0; i < inputs.size(); ++i)
        {
            if (inputs[i].name == name && nth-- == 0)
            {
                device.input = i;
                device.inputInfo = inputs[i];
                break;
            }
        }

        devices.add (device);
    }

    return devices;
}

bool DeviceChoice::isPosition (const juce::String& port)
{
    return port.isNotEmpty() && port.length() <= 9 && port.containsOnly ("0123456789");
}

juce::Array<DeviceEndpoint> DeviceChoice::byPort (const Ports& outputs, const Ports& inputs, const juce::String& port)
{
    if (! isPosition (port))
        return matching (outputs, inputs, { port });

    const auto position = port.getIntValue();
    juce::Array<DeviceEndpoint> at;

    if (position < outputs.size())
        for (const auto& device : matching (outputs, inputs, { outputs[position].name }))
            if (device.output == position)
                at.add (device);

    return at;
}
