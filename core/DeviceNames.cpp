// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DeviceNames.h"

namespace device_names
{
std::string portName (const std::string& deviceName)
{
    return deviceName + portSuffix;
}

std::vector<std::string> split (const std::string& nameText)
{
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
} // namespace device_names
