// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DeviceNames.h"

#include <algorithm>
#include <optional>

namespace
{
void appendUtf8 (std::string& to, std::uint32_t c)
{
    if (c < 0x80)
    {
        to += (char) c;
    }
    else if (c < 0x800)
    {
        to += (char) (0xc0 | (c >> 6));
        to += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        to += (char) (0xe0 | (c >> 12));
        to += (char) (0x80 | ((c >> 6) & 0x3f));
        to += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        to += (char) (0xf0 | (c >> 18));
        to += (char) (0x80 | ((c >> 12) & 0x3f));
        to += (char) (0x80 | ((c >> 6) & 0x3f));
        to += (char) (0x80 | (c & 0x3f));
    }
}

/** The characters of a UTF-8 sequence up to the first zero byte or character, each
    written again in its shortest form; nothing where the bytes are not UTF-8 (a lead
    byte without its continuation bytes, a character past Unicode's last). */
std::optional<std::string> fromUtf8 (const std::uint8_t* bytes, std::size_t size)
{
    std::string text;
    bool ended = false;

    for (std::size_t i = 0; i < size && bytes[i] != 0;)
    {
        const auto lead = bytes[i++];
        const auto extra = lead < 0x80 ? 0 : lead >= 0xf0 ? (lead >= 0xf8 ? -1 : 3) : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : -1;

        if (extra < 0 || size - i < (std::size_t) extra)
            return std::nullopt;

        auto code = (std::uint32_t) (lead & (0x7f >> extra));

        for (int k = 0; k < extra; ++k)
        {
            if ((bytes[i] & 0xc0) != 0x80)
                return std::nullopt;

            code = (code << 6) | (bytes[i++] & 0x3f);
        }

        if (code > 0x10ffff)
            return std::nullopt;

        ended = ended || code == 0; // an overlong zero ends the text, not the check

        if (! ended)
            appendUtf8 (text, code);
    }

    return text;
}

std::uint32_t fromWindows1252 (std::uint8_t c)
{
    // 0x80 to 0x9f; the five bytes Windows-1252 leaves undefined read as 0x07.
    static const std::uint16_t high[] { 0x20ac, 0x0007, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                        0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0007, 0x017d, 0x0007,
                                        0x0007, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                        0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x0007, 0x017e, 0x0178 };
    return c >= 0x80 && c < 0xa0 ? high[c - 0x80] : c;
}

std::string fromUtf16 (const std::uint8_t* bytes, std::size_t size, bool bigEndian)
{
    std::string text;

    for (std::size_t i = 0; i + 1 < size; i += 2)
    {
        const auto unit = (std::uint32_t) (bigEndian ? (bytes[i] << 8) | bytes[i + 1] : (bytes[i + 1] << 8) | bytes[i]);

        if (unit == 0)
            break;

        appendUtf8 (text, unit >= 0xd800 && unit < 0xe000 ? 0xfffd : unit); // a surrogate alone is no character
    }

    return text;
}
} // namespace

namespace device_names
{
std::string decode (const std::uint8_t* bytes, std::size_t size)
{
    if (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
        return fromUtf16 (bytes + 2, size - 2, bytes[0] == 0xfe);

    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        size -= 3;
    }

    const auto length = (std::size_t) (std::find (bytes, bytes + size, 0) - bytes);

    if (auto text = fromUtf8 (bytes, length))
        return *text;

    std::string text;

    for (std::size_t i = 0; i < length; ++i)
        appendUtf8 (text, fromWindows1252 (bytes[i]));

    return text;
}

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

DevicePorts firstDeviceOf (const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                           const std::vector<std::string>& portNames)
{
    const auto devices = devicesOf (outputs, inputs, portNames);

    for (const auto& device : devices)
        if (device.complete())
            return device;

    if (! devices.empty())
        return devices.front();

    DevicePorts inputOnly;

    for (std::size_t i = 0; i < inputs.size() && inputOnly.input < 0; ++i)
        if (std::find (portNames.begin(), portNames.end(), withoutNumbering (inputs[i])) != portNames.end()
            || std::find (portNames.begin(), portNames.end(), inputs[i]) != portNames.end())
            inputOnly.input = static_cast<int> (i);

    return inputOnly;
}
} // namespace device_names

bool device_names::isOneOf (const std::string& deviceName, const std::vector<std::string>& names)
{
    return std::find (names.begin(), names.end(), portName (deviceName)) != names.end();
}
