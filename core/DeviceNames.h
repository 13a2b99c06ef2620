// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

/** How an image's device-name text maps to the MIDI ports that reach the device. */
namespace device_names
{
/** A device's ports are named after it with this suffix, e.g. "Demo Synth MIDI". */
constexpr const char* portSuffix = " MIDI";
/** A sound card numbers its ports after the device: "<X> MIDI 1", "<X> MIDI 2"... */
constexpr const char* firstCardPortSuffix = " MIDI 1";
/** An image may name two devices, separated by the first of these. */
constexpr char separator = ';';

/** The port name of one device name. */
std::string portName (const std::string& deviceName);

/** The device names a name text stands for: split at the first separator only, so at most two. */
std::vector<std::string> split (const std::string& nameText);

/** The port names of a name text, one for each of its names. */
std::vector<std::string> portNames (const std::string& nameText);

/** The name a card's port presents: its first, "<X> MIDI 1", is the device's "<X> MIDI"
    (so "<X> 2 MIDI 1" is "<X> 2 MIDI", another device); every other name is kept. Where
    the system tells which ports are a card's, only theirs go through this. */
std::string cardPortName (const std::string& listedName);

/** The name without Windows' "N- " numbering of the second and later of identical devices. */
std::string withoutNumbering (const std::string& portName);

/** One device as an update sees it: positions in the system's output and input lists. */
struct DevicePorts
{
    int output = -1;
    int input = -1; // -1: no input goes with this output

    bool complete() const noexcept { return output >= 0 && input >= 0; }
};

/** Every device whose output carries one of the port names (numbered or not), in the
    outputs' order. Identical devices list identical names; the n-th output of a name goes
    with the n-th input of that exact name, as systems list a device's two ports in the
    same order. */
std::vector<DevicePorts> devicesOf (const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                                    const std::vector<std::string>& portNames);
} // namespace device_names
