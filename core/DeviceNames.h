// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

/** How an image's device-name text maps to the MIDI ports that reach the device. */
namespace device_names
{
/** A device's ports are named after it with this suffix, e.g. "Demo Synth MIDI". */
constexpr const char* portSuffix = " MIDI";
/** An image may name two devices, separated by the first of these. */
constexpr char separator = ';';

/** The port name of one device name. */
std::string portName (const std::string& deviceName);

/** The device names a name text stands for: split at the first separator only, so at most two. */
std::vector<std::string> split (const std::string& nameText);

/** The port names of a name text, one for each of its names. */
std::vector<std::string> portNames (const std::string& nameText);
} // namespace device_names
