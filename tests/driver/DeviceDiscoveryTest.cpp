// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and opening the device's ports by name: the port-name rule, exact matching,
// which ports are opened, replaced and closed, and what reaches which device.
#include "support/TransferRig.h"

#include <gtest/gtest.h>

namespace
{
using Devices = std::vector<std::shared_ptr<SimulatedDevice>>;

juce::String joined (const std::vector<std::string>& names)
{
    juce::StringArray array;

    for (const auto& name : names)
        array.add (juce::String::fromUTF8 (name.data(), (int) name.size()));

    return array.joinIntoString ("|");
}

// Runs updates against simulated MIDI devices and checks which ports the driver opens, which it
// leaves open and which device gets messages. A table of rows feeds one parameterised test: setUp
// lists the devices, the rig transfers an image whose header names them, and the end state is
// compared with the row. The separate tests further down hold a run at the handshake, call the
// engine's scan and reset directly, or change the port list in mid-run. The scan looks at the
// ports listed at that moment, so a test has to add its devices before it starts the update.
struct DiscoveryRow
{
    const char* what;
    const char* names;                                   // the image header's device-name text
    std::function<void (SimulatedMidiPorts&, Devices&)> setUp; // lists the ports; devices[0] is the one expected to get the transfer, if any
    const char* deviceNames;                             // the driver's expected port names, joined by "|"
    const char* commands;                                // posted commands
    // Joined by "|" when compared, so a second port left open shows up as a difference too.
    const char* openOutput;                              // port names open after the run, "" for none
    const char* openInput;
    bool transfers;                                      // devices[0] receives the image; every other device receives nothing
};

// Ports are listed in the order of these calls, and the same order gives the index in devices.
// Recording is turned on for every device added here, because the silent ones are checked as well:
// an empty wire text has to mean that nothing arrived.
std::shared_ptr<SimulatedDevice> add (SimulatedMidiPorts& ports, Devices& devices, const juce::String& name,
                                      const SimulatedPortOptions& options = {})
{
    auto device = std::make_shared<SimulatedDevice> (name, 8);
    device->setRecordWire (true);
    ports.addDevice (device, options);
    devices.push_back (device);
    return device;
}

// expandRepeats spells out "SendNext*5" as five separate commands. That is one more than the four
// data messages d0 to d3 of a 30-byte payload, since the end message follows them.
const char* const transferred = "ShowProgress SendStart SendNext*5 Succeeded Reset";

const DiscoveryRow discoveryRows[] {
    { "one device, exact name", "TestDev",
      [] (auto& p, auto& d) { add (p, d, "TestDev"); },
      "TestDev MIDI", transferred, "", "", true },

    { "two names, both connected: the second's ports are the ones left open", "AB-1;AB-2",
      [] (auto& p, auto& d) { add (p, d, "AB-2"); add (p, d, "AB-1"); },
      "AB-1 MIDI|AB-2 MIDI", transferred, "", "", true },

    { "two names, only the first connected", "AB-1;AB-2",
      [] (auto& p, auto& d) { add (p, d, "AB-1"); },
      "AB-1 MIDI|AB-2 MIDI", transferred, "", "", true },

    { "two names, only the second connected", "AB-1;AB-2",
      [] (auto& p, auto& d) { add (p, d, "AB-2"); },
      "AB-1 MIDI|AB-2 MIDI", transferred, "", "", true },

    { "spaces around the separator stay in both names", "A ; B",
      [] (auto& p, auto& d) { add (p, d, "A "); add (p, d, "A", SimulatedPortOptions::named ("A MIDI")); add (p, d, "B", SimulatedPortOptions::named ("B MIDI")); },
      "A  MIDI| B MIDI", transferred, "", "", true },

    { "three names: the rest stays in the second entry", "A;B;C",
      [] (auto& p, auto& d) { add (p, d, "B;C"); add (p, d, "B"); add (p, d, "C"); },
      "A MIDI|B;C MIDI", transferred, "", "", true },

    { "a name text that begins with the separator", ";X",
      [] (auto& p, auto& d) { add (p, d, "X"); },
      " MIDI|X MIDI", transferred, "", "", true },

    { "an empty name text", "",
      [] (auto& p, auto& d) { add (p, d, ""); },
      " MIDI", transferred, "", "", true },

    { "sixteen characters without a terminating zero", "ABCDEFGHIJKLMNOP",
      [] (auto& p, auto& d) { add (p, d, "ABCDEFGHIJKLMNOP"); },
      "ABCDEFGHIJKLMNOP MIDI", transferred, "", "", true },

    { "identical port names: the first listed is taken", "TestDev",
      [] (auto& p, auto& d) { add (p, d, "Other", SimulatedPortOptions::named ("Unrelated MIDI")); add (p, d, "TestDev"); add (p, d, "TestDev"); std::swap (d[0], d[1]); },
      "TestDev MIDI", transferred, "", "", true },

    { "letter case differs: no match", "TestDev",
      [] (auto& p, auto& d) { d.push_back (nullptr); add (p, d, "testdev"); add (p, d, "TESTDEV"); add (p, d, "TestDev", SimulatedPortOptions::named ("TestDev midi")); },
      "TestDev MIDI", "ShowProgress NotFound", "", "", false },

    { "near-miss names: no match", "TestDev",
      [] (auto& p, auto& d)
      {
          d.push_back (nullptr);
          for (auto name : { "TestDev MIDI 2", "TestDev MIDI ", " TestDev MIDI", "TestDev", "TestDevMIDI", "TestDev  MIDI", "2-TestDev MIDI", "- TestDev MIDI" })
              add (p, d, "TestDev", SimulatedPortOptions::named (name));
      },
      "TestDev MIDI", "ShowProgress NotFound", "", "", false },

    { "only the output port: it stays open, nothing is sent", "TestDev",
      [] (auto& p, auto& d) { d.push_back (nullptr); add (p, d, "TestDev", SimulatedPortOptions::only (PortDirection::output)); },
      "TestDev MIDI", "ShowProgress NotFound", "TestDev MIDI", "", false },

    { "only the input port: it stays open", "TestDev",
      [] (auto& p, auto& d) { d.push_back (nullptr); add (p, d, "TestDev", SimulatedPortOptions::only (PortDirection::input)); },
      "TestDev MIDI", "ShowProgress NotFound", "", "TestDev MIDI", false },

    { "an output port that fails to open", "TestDev",
      [] (auto& p, auto& d) { d.push_back (nullptr); add (p, d, "TestDev", SimulatedPortOptions().failing (PortDirection::output)); },
      "TestDev MIDI", "ShowProgress NotFound", "", "TestDev MIDI", false },

    { "an input port that fails to open", "TestDev",
      [] (auto& p, auto& d) { d.push_back (nullptr); add (p, d, "TestDev", SimulatedPortOptions().failing (PortDirection::input)); },
      "TestDev MIDI", "ShowProgress NotFound", "TestDev MIDI", "", false },

    { "the first listed device's ports fail to open: nothing is sent", "AB-1;AB-2",
      [] (auto& p, auto& d) { d.push_back (nullptr); add (p, d, "AB-2", SimulatedPortOptions().failing (PortDirection::output).failing (PortDirection::input)); add (p, d, "AB-1"); },
      "AB-1 MIDI|AB-2 MIDI", "ShowProgress NotFound", "", "", false },

    { "Windows' numbering: the second of identical devices, alone", "TestDev",
      [] (auto& p, auto& d) { add (p, d, "TestDev", SimulatedPortOptions::named ("2- TestDev MIDI")); },
      "TestDev MIDI", transferred, "", "", true },

    { "no device at all", "TestDev",
      [] (auto&, auto& d) { d.push_back (nullptr); },
      "TestDev MIDI", "ShowProgress NotFound", "", "", false },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DiscoveryRow. Without it a failing case would print the row as raw bytes.
void PrintTo (const DiscoveryRow& row, std::ostream* os) { *os << row.what; }

// The plain TESTs below use the same suite name. They don't clash with this fixture, because the
// parameterised cases are registered under the prefix "Table/".
class DeviceDiscovery : public testing::TestWithParam<DiscoveryRow> {};
} // namespace

TEST_P (DeviceDiscovery, OpensExactlyTheMatchingPorts)
{
    const auto& row = GetParam();
    SCOPED_TRACE (row.what);
    TransferRig rig (8, "Unused", false);
    Devices devices;
    row.setUp (rig.ports, devices);
    ASSERT_FALSE (devices.empty());

    const auto payload = ImageBuilder::countingPayload (30, 3);
    rig.transfer (payload, row.names);

    EXPECT_EQ (joined (rig.driver().getSession().deviceNames()), juce::String (row.deviceNames));
    EXPECT_EQ (rig.owner->commandText(), expandRepeats (row.commands));
    EXPECT_EQ (rig.ports.getOpenNames (PortDirection::output).joinIntoString ("|"), juce::String (row.openOutput));
    EXPECT_EQ (rig.ports.getOpenNames (PortDirection::input).joinIntoString ("|"), juce::String (row.openInput));

    for (size_t i = 0; i < devices.size(); ++i)
    {
        if (devices[i] == nullptr)
            continue;

        if (i == 0 && row.transfers)
        {
            EXPECT_EQ (TransferRig::wireText (*devices[i]), "hs start d0 d1 d2 d3 end");
            EXPECT_TRUE (devices[i]->isComplete());
            EXPECT_EQ (devices[i]->getPayload(), payload);
        }
        else
        {
            EXPECT_EQ (TransferRig::wireText (*devices[i]), "") << "device " << i << " (" << devices[i]->getName() << ") got messages";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Table, DeviceDiscovery, testing::ValuesIn (discoveryRows),
                          [] (const testing::TestParamInfo<DiscoveryRow>& rowInfo)
                          {
                              // Test names may hold only letters, digits and underscores, so the
                              // text in what can't serve. The index can: the first row becomes
                              // "case0". Inserting a row renumbers the ones after it.
                              return ("case" + juce::String (rowInfo.index)).toStdString();
                          });

//==============================================================================
TEST (DeviceDiscovery, BothEntriesMatchingOpensTheFirstListedDevice)
{
    TransferRig rig (8, "Unused", false);
    auto first = std::make_shared<SimulatedDevice> ("AB-1", 8);
    auto second = std::make_shared<SimulatedDevice> ("AB-2", 8);
    first->setRecordWire (true);
    second->setRecordWire (true);
    rig.ports.addDevice (second); // listed first
    rig.ports.addDevice (first);
    second->setFaults (parseFaultList ("silent:handshake").faults); // keeps the header's name text

    rig.image = std::make_unique<ScopedImageFile> (ImageBuilder().payload ({ 1, 2, 3 }).names ("AB-1;AB-2").build());
    rig.owner->drive = false;
    rig.driver().beginUpdate (LoadedFirmware::read (rig.image->file));

    EXPECT_EQ (rig.ports.getOpenNames (PortDirection::output).joinIntoString ("|"), "AB-2 MIDI");
    EXPECT_EQ (rig.ports.getOpenNames (PortDirection::input).joinIntoString ("|"), "AB-2 MIDI");
    EXPECT_EQ (rig.driver().getDeviceName(), "AB-1;AB-2");
    EXPECT_EQ (rig.driver().getSession().state(), stateHandshake);
    rig.ports.waitUntilIdle();
    EXPECT_EQ (TransferRig::wireText (*first), "");
    EXPECT_EQ (TransferRig::wireText (*second), "hs");
}

TEST (DeviceDiscovery, OutputAndInputOfDifferentNamesAreNoDevice)
{
    // A device is an output and the input of its name: one name's output with the other's
    // input is half of each, and its output alone is opened.
    TransferRig rig (8, "Unused", false);
    auto x = std::make_shared<SimulatedDevice> ("X", 8);
    auto y = std::make_shared<SimulatedDevice> ("Y", 8);
    x->setRecordWire (true);
    rig.ports.addDevice (x, SimulatedPortOptions::only (PortDirection::output));
    rig.ports.addDevice (y, SimulatedPortOptions::only (PortDirection::input));

    rig.start ({ 1, 2, 3 }, "X;Y");

    EXPECT_EQ (rig.ports.getOpenNames (PortDirection::output).joinIntoString ("|"), "X MIDI");
    EXPECT_EQ (rig.ports.getOpenNames (PortDirection::input).joinIntoString ("|"), "");
    EXPECT_EQ (rig.driver().getSession().state(), stateIdle);
    EXPECT_EQ (rig.owner->commandText(), "ShowProgress NotFound");
    EXPECT_EQ (TransferRig::wireText (*x), "");
}

TEST (DeviceDiscovery, StalePortsOfAnEarlierImageAreClosedBeforeTheScan)
{
    // An image for an absent device, chosen while the device of an earlier image is connected.
    TransferRig rig (8, "Old");
    rig.transfer (ImageBuilder::countingPayload (20), "Old");
    ASSERT_TRUE (rig.device->isComplete());
    rig.device->clearReceived();
    rig.owner->commands.clear();
    rig.log.lines.clear();

    const ScopedImageFile absent (ImageBuilder().payload ({ 9, 9 }).names ("Absent").build());

    // The earlier image's ports open again (a scan keeps its names), then Update is pressed.
    rig.driver().scanAndSetMidiDevice();
    EXPECT_EQ (rig.ports.getOpenNames (PortDirection::output).joinIntoString ("|"), "Old MIDI");
    EXPECT_EQ (rig.ports.getOpenNames (PortDirection::input).joinIntoString ("|"), "Old MIDI");
    rig.log.lines.clear();

    rig.owner->pressUpdate (absent.file);
    rig.runToEnd();

    EXPECT_EQ (rig.owner->commandText(), "ShowProgress NotFound");
    EXPECT_TRUE (rig.ports.getOpenNames (PortDirection::output).isEmpty());
    EXPECT_TRUE (rig.ports.getOpenNames (PortDirection::input).isEmpty());
    EXPECT_EQ (rig.wireText(), "");
    EXPECT_EQ (rig.driver().getSession().state(), stateIdle);
    EXPECT_EQ (rig.log.lines.joinIntoString ("|"), "scanAndSetMidiDevice|scanAndSetMidiDevice");
}

TEST (DeviceDiscovery, AScanWithAnEmptyListLogsAndChangesNothing)
{
    TransferRig rig;
    rig.driver().scanAndSetMidiDevice();

    EXPECT_EQ (rig.log.lines.joinIntoString ("|"), "scanAndSetMidiDevice");
    EXPECT_TRUE (rig.driver().getSession().deviceNames().empty());
    EXPECT_FALSE (rig.driver().isOutputOpen());
    EXPECT_FALSE (rig.driver().isInputOpen());
}

TEST (DeviceDiscovery, ResetKeepsTheNamesAndClosesThePorts)
{
    TransferRig rig;
    rig.device->setFaults (parseFaultList ("silent:handshake").faults); // keeps the header's name text
    rig.image = std::make_unique<ScopedImageFile> (ImageBuilder().payload ({ 1 }).names ("TestDev").build());
    rig.owner->drive = false;
    rig.driver().beginUpdate (LoadedFirmware::read (rig.image->file));
    ASSERT_TRUE (rig.driver().isOutputOpen());
    EXPECT_EQ (rig.driver().getDeviceName(), "TestDev MIDI");

    rig.driver().reset();

    EXPECT_EQ (joined (rig.driver().getSession().deviceNames()), "TestDev MIDI");
    EXPECT_EQ (rig.driver().getDeviceName(), "");
    EXPECT_FALSE (rig.driver().isOutputOpen());
    EXPECT_FALSE (rig.driver().isInputOpen());
    EXPECT_TRUE (rig.ports.getOpenNames (PortDirection::output).isEmpty());
    EXPECT_TRUE (rig.ports.getOpenNames (PortDirection::input).isEmpty());
}

TEST (DeviceDiscovery, AHandshakeRetryRescansAndFindsTheDeviceAgain)
{
    // The device disconnects on the first request and comes back at another position.
    TransferRig rig;
    rig.device->setFaults (parseFaultList ("vanish:handshake").faults);
    const auto payload = ImageBuilder::countingPayload (30, 5);
    rig.start (payload);
    EXPECT_FALSE (rig.device->isConnected());
    EXPECT_TRUE (rig.ports.getNames (PortDirection::output).isEmpty());

    auto stranger = std::make_shared<SimulatedDevice> ("Stranger", 8);
    stranger->setRecordWire (true);
    // Removing the device and adding it after the stranger moves it from first to second place. A
    // retry that reused the old position would open the stranger's ports.
    rig.ports.removeDevice (rig.device);
    rig.ports.addDevice (stranger);
    rig.ports.addDevice (rig.device);
    // Only now are its ports listed again, in time for the retry.
    rig.device->setConnected (true);

    rig.runToEnd();

    // A single tick is enough: the first retry already finds the device.
    EXPECT_EQ (rig.ticks, 1);
    // The first "hs" is the request on which the device vanished, the second is the retry.
    EXPECT_EQ (rig.wireText(), "hs hs start d0 d1 d2 d3 end");
    EXPECT_EQ (rig.owner->commandText(), expandRepeats (transferred));
    EXPECT_EQ (rig.device->getPayload(), payload);
    EXPECT_EQ (TransferRig::wireText (*stranger), "");
    // A JUCE StringArray returns an empty string for an index past its end, so a missing scan
    // fails the comparison instead of crashing.
    EXPECT_EQ (rig.log.lines[0], "scanAndSetMidiDevice");
    EXPECT_EQ (rig.log.lines[1], "scanAndSetMidiDevice");
    EXPECT_EQ (rig.log.lines[2], "scanAndSetMidiDevice"); // the retry's rescan
}

TEST (DeviceDiscovery, ThePortListedAtTheScanIsTheOneOpenedWhenTheListChangesBeforeTheOpening)
{
    // Between fetching the lists and opening, another device is plugged in ahead of ours
    // (its ports take our ports' positions), or ours is unplugged.
    const struct { const char* what; bool unplug; const char* commands; const char* wire; } rows[] {
        { "a port plugged in ahead", false, "ShowProgress SendStart SendNext*5 Succeeded Reset", "hs start d0 d1 d2 d3 end" },
        { "our port unplugged",      true,  "ShowProgress NotFound",                             "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        TransferRig rig;
        auto stranger = std::make_shared<SimulatedDevice> ("Stranger", 8);
        stranger->setRecordWire (true);
        const auto payload = ImageBuilder::countingPayload (30, 7);
        rig.image = std::make_unique<ScopedImageFile> (ImageBuilder().payload (payload).build());

        bool changed = false;
        rig.ports.afterListing = [&]
        {
            if (std::exchange (changed, true))
                return;

            if (row.unplug)
                rig.ports.removeDevice (rig.device);
            else
                rig.ports.addDevice (stranger, SimulatedPortOptions().first());
        };

        rig.driver().beginUpdate (LoadedFirmware::read (rig.image->file)); // its scan is the first listing
        rig.ports.afterListing = nullptr;
        rig.runToEnd();

        EXPECT_EQ (rig.owner->commandText(), expandRepeats (row.commands));
        EXPECT_EQ (rig.wireText(), row.wire);
        EXPECT_EQ (TransferRig::wireText (*stranger), "") << "another device got messages";
        EXPECT_EQ (rig.device->getPayload(), row.unplug ? std::vector<juce::uint8>() : payload);
    }
}

TEST (DeviceDiscovery, ADeviceChosenByItsIdentifiersIsTheOneOpenedWhateverItsName)
{
    // Two devices that list the same names, and one that names itself otherwise: the
    // chosen one's ports are opened by identifier, never the first listed by name.
    struct Row { const char* what; int chosen; bool output, input; const char* commands; };
    const Row rows[] {
        { "the second of two identical devices", 1, true, true, transferred },
        { "a device of another name", 2, true, true, transferred },
        { "its output alone", 1, true, false, "ShowProgress NotFound" },
        { "ports no longer listed", -1, true, true, "ShowProgress NotFound" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        TransferRig rig (8, "Unused", false);
        Devices devices;
        add (rig.ports, devices, "TestDev");
        add (rig.ports, devices, "TestDev");
        add (rig.ports, devices, "Bench");

        const auto outputs = rig.ports.getOutputs();
        const auto inputs = rig.ports.getInputs();
        DevicePortIdentifiers chosen;

        if (row.chosen >= 0)
        {
            chosen.output = row.output ? outputs[row.chosen].identifier : juce::String();
            chosen.input = row.input ? inputs[row.chosen].identifier : juce::String();
        }
        else
        {
            chosen = { "gone-output", "gone-input" };
        }

        const auto payload = ImageBuilder::countingPayload (30, 3);
        rig.image = std::make_unique<ScopedImageFile> (ImageBuilder().payload (payload).names ("TestDev").build());
        rig.driver().beginUpdate (LoadedFirmware::read (rig.image->file), chosen, OtherDevice::proceeds);
        rig.runToEnd();

        EXPECT_EQ (rig.owner->commandText(), expandRepeats (row.commands));
        EXPECT_TRUE (rig.log.lines.joinIntoString ("|").startsWith ("scanAndSetMidiDevice|scanAndSetMidiDevice"))
            << "the same log as an update that looks by name";
        rig.ports.waitUntilIdle();

        for (int d = 0; d < (int) devices.size(); ++d)
        {
            const auto hears = d == row.chosen && row.commands == transferred;
            EXPECT_EQ (TransferRig::wireText (*devices[(size_t) d]), hears ? "hs start d0 d1 d2 d3 end" : "") << "device " << d;

            if (hears)
            {
                EXPECT_EQ (devices[(size_t) d]->getPayload(), payload);
            }
        }
    }
}
