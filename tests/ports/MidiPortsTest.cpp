// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's own MIDI ports, as the product opens them.
#include "ports/MidiPorts.h"

#include <gtest/gtest.h>

namespace
{
struct IgnoringCallback : juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
};
} // namespace

TEST (SystemMidiPorts, ListsAndRefusesAnIdentifierNotListed)
{
    // Whatever the machine offers (often nothing here): the lists come back, and an
    // identifier that none of them holds opens nothing.
    auto& ports = MidiPorts::system();
    juce::StringArray listed;

    for (const auto& list : { ports.getOutputs(), ports.getInputs() })
        for (const auto& info : list)
            listed.add (info.identifier);

    const juce::String missing ("pelloran-no-such-port");
    ASSERT_FALSE (listed.contains (missing));

    IgnoringCallback callback;
    EXPECT_EQ (ports.openOutput (missing), nullptr);
    EXPECT_EQ (ports.openInput (missing, callback), nullptr);
    EXPECT_EQ (&ports, &MidiPorts::system());
}
