// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DeviceNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Names = std::vector<std::string>;
using device_names::DevicePorts;
} // namespace

// The prefix dropped is digits, a dash and a space at the very start: "2- WB-2 MIDI" loses three
// characters, "12- WB-2 MIDI" four. "AB-1- MIDI" stays whole, since digits and a dash further in
// do not count, and an empty name comes back empty.
TEST (DeviceNames, WithoutNumberingTable)
{
    const struct { const char* port; const char* name; } rows[] {
        { "2- WB-2 MIDI", "WB-2 MIDI" },
        { "12- WB-2 MIDI", "WB-2 MIDI" },
        { "WB-2 MIDI", "WB-2 MIDI" },
        { "- WB-2 MIDI", "- WB-2 MIDI" },   // no number before the dash
        { "2a- WB-2 MIDI", "2a- WB-2 MIDI" }, // not only digits
        { "AB-1- MIDI", "AB-1- MIDI" },
        { "", "" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (device_names::withoutNumbering (row.port), row.name) << row.port;
}

TEST (DeviceNames, CardPortNameTable)
{
    const struct { const char* listed; const char* presented; } rows[] {
        { "WB-2 MIDI 1", "WB-2 MIDI" },           // a card's first port is the device
        { "Demo Synth 2 MIDI 1", "Demo Synth 2 MIDI" }, // another device, never "Demo Synth MIDI"
        { "WB-2 MIDI 2", "WB-2 MIDI 2" },         // the card's second port
        { "WB-2 MIDI 10", "WB-2 MIDI 10" },
        { "WB-2 MIDI 11", "WB-2 MIDI 11" },
        { "WB-2 MIDI", "WB-2 MIDI" },             // already the device's name
        { "WB-2 midi 1", "WB-2 midi 1" },         // the suffix's case counts
        { "WB-2 MIDI 1 ", "WB-2 MIDI 1 " },
        { " MIDI 1", " MIDI 1" },                 // no device before the suffix
        { "x MIDI 1", "x MIDI" },
        { "Sänger MIDI 1", "Sänger MIDI" },       // UTF-8 kept byte for byte
        { "", "" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (device_names::cardPortName (row.listed), row.presented) << '"' << row.listed << '"';
}

TEST (DeviceNames, DevicesTable)
{
    // Shared by all rows but the last, which asks for two names at once and gets the devices in
    // the order of the outputs, not of the names.
    const Names wb2 { "WB-2 MIDI" };
    const struct
    {
        const char* name;
        Names outputs, inputs, wanted;
        // The expected pairs: an index into outputs, then one into inputs, or -1 where the output
        // has no input. In "one device" the output sits at 1 and the input at 0, hence { 1, 0 }.
        std::vector<DevicePorts> devices;
    } rows[] {
        { "one device", { "Thru", "WB-2 MIDI" }, { "WB-2 MIDI", "Thru" }, wb2, { { 1, 0 } } },
        { "none", { "Thru" }, { "Thru" }, wb2, {} },
        { "exact: case and whole name count", { "wb-2 MIDI", "WB-2 MIDI 1" }, { "wb-2 MIDI" }, wb2, {} },
        { "output without its input", { "WB-2 MIDI" }, {}, wb2, { { 0, -1 } } },
        { "an input alone is no device", {}, { "WB-2 MIDI" }, wb2, {} },
        // Two identical devices: the n-th output goes with the n-th input of its name,
        // wherever other ports sit between them.
        { "two identical", { "WB-2 MIDI", "Thru", "WB-2 MIDI" }, { "Thru", "WB-2 MIDI", "X", "WB-2 MIDI" }, wb2,
          { { 0, 1 }, { 2, 3 } } },
        { "second without input", { "WB-2 MIDI", "WB-2 MIDI" }, { "WB-2 MIDI" }, wb2, { { 0, 0 }, { 1, -1 } } },
        // Windows numbers the second of identical devices; its input carries the same number.
        { "numbered", { "WB-2 MIDI", "2- WB-2 MIDI" }, { "2- WB-2 MIDI", "WB-2 MIDI" }, wb2, { { 0, 1 }, { 1, 0 } } },
        { "either of two names, outputs' order", { "WB-2b MIDI", "WB-2 MIDI" }, { "WB-2 MIDI", "WB-2b MIDI" },
          { "WB-2 MIDI", "WB-2b MIDI" }, { { 0, 1 }, { 1, 0 } } },
    };

    for (const auto& row : rows)
    {
        const auto found = device_names::devicesOf (row.outputs, row.inputs, row.wanted);
        // Ends the test on a different count, since the loop below runs to found's size and would
        // read past the end of a shorter row.devices.
        ASSERT_EQ (found.size(), row.devices.size()) << row.name;
        for (std::size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_EQ (found[i].output, row.devices[i].output) << row.name << " #" << i;
            EXPECT_EQ (found[i].input, row.devices[i].input) << row.name << " #" << i;
        }
    }
}
