// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DeviceNames.h"

#include <algorithm>

namespace device_names
{
std::string portName (const std::string& deviceName)
{
    return deviceName + portSuffix;
}

std::vector<std::string> split (const std::string& nameText)
{
    // Only the first separator counts: "A;B;C" gives "A" and "B;C". A text without one, even an
    // empty text, gives itself, so the result always holds at least one name.
    const auto at = nameText.find (separator);

    if (at == std::string::npos)
        return { nameText };

    return { nameText.substr (0, at), nameText.substr (at + 1) };
}

std::vector<std::string> portNames (const std::string& nameText)
{
    auto names = split (nameText);

    for (auto& name : names)
        name = portName (name);

    return names;
}

std::string cardPortName (const std::string& listedName)
{
    const std::string first (firstCardPortSuffix);

    if (listedName.size() <= first.size()
        || listedName.compare (listedName.size() - first.size(), first.size(), first) != 0)
        return listedName;

    return listedName.substr (0, listedName.size() - first.size()) + portSuffix; // "<X> MIDI 1" -> "<X> MIDI"
}

std::string withoutNumbering (const std::string& portName)
{
    const auto dash = portName.find ("- ");

    if (dash == std::string::npos || dash == 0)
        return portName;

    const auto digits = portName.find_first_not_of ("0123456789");
    return digits == dash ? portName.substr (dash + 2) : portName;
}

std::vector<DevicePorts> devicesOf (const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                                    const std::vector<std::string>& portNames)
{
    const auto wanted = [&portNames] (const std::string& name)
    {
        return std::find (portNames.begin(), portNames.end(), name) != portNames.end();
    };

    std::vector<DevicePorts> devices;

    for (std::size_t o = 0; o < outputs.size(); ++o)
    {
        const auto& name = outputs[o];

        if (! wanted (name) && ! wanted (withoutNumbering (name)))
            continue;

        DevicePorts device;
        device.output = static_cast<int> (o);
        // The how-many-th output of this name it is picks the input of that name.
        auto nth = std::count (outputs.begin(), outputs.begin() + static_cast<std::ptrdiff_t> (o), name);

        for (std::size_t i = 0; i < inputs.size(); ++i)
        {
            // The count drops only on inputs of the same name, as && skips it for others. For the
            // second of two equal outputs nth starts at 1: the first equal input lowers it to 0,
            // the second is taken. With too few inputs, input stays -1.
            if (inputs[i] == name && nth-- == 0)
            {
                device.input = static_cast<int> (i);
                break;
            }
        }

        devices.push_back (device);
    }

    return devices;
}
} // namespace device_names
