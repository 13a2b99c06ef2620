// SPDX-License-Identifier: GPL-3.0-or-later
// The names the port layer presents, per platform rule.
#include "ports/PortNaming.h"

#include <gtest/gtest.h>

namespace
{
// One row of a naming table. Name and identifier are braced together into the first argument of
// presentedPortName, and presented is what must come back under the rule the test picks. The text
// in what is printed only when its row fails, to tell rows with the same name apart. The members
// are raw pointers to string literals, which stay valid for the whole run.
struct Case
{
    const char* what;
    const char* name;
    const char* identifier;
    const char* presented;
};

const Case linuxCases[] {
    { "a USB device's first port",           "Demo Synth MIDI 1",   "20-0",  "Demo Synth MIDI" },
    { "the first card's client",             "Demo Synth MIDI 1",   "16-0",  "Demo Synth MIDI" },
    { "another device, not a near miss",     "Demo Synth 2 MIDI 1", "24-0",  "Demo Synth 2 MIDI" },
    { "the same device's second port",       "Demo Synth MIDI 2",   "20-1",  "Demo Synth MIDI 2" },
    { "a two-digit port number",             "Demo Synth MIDI 10",  "20-9",  "Demo Synth MIDI 10" },
    { "a program's own port",                "Demo Synth MIDI 1",   "128-0", "Demo Synth MIDI 1" },
    { "a system client",                     "Demo Synth MIDI 1",   "14-0",  "Demo Synth MIDI 1" },
    { "already the driver's form",           "Demo Synth MIDI",     "20-0",  "Demo Synth MIDI" },
    { "nothing before the suffix",           " MIDI 1",             "20-0",  " MIDI 1" },
    { "an identifier of another form",       "Demo Synth MIDI 1",   "20",    "Demo Synth MIDI 1" },
    { "an identifier with letters",          "Demo Synth MIDI 1",   "2x-0",  "Demo Synth MIDI 1" },
    { "lower-case suffix",                   "Demo Synth midi 1",   "20-0",  "Demo Synth midi 1" },
    { "the last card's client",              "Demo Synth MIDI 1",   "127-0", "Demo Synth MIDI" },
};
} // namespace

TEST (PortNaming, LinuxPresentsACardsFirstPortInTheDriversForm)
{
    for (const auto& c : linuxCases)
        EXPECT_EQ (presentedPortName ({ c.name, c.identifier }, PortNamingRule::linuxSequencer), juce::String (c.presented))
            << c.what;
}

TEST (PortNaming, WinePresentsAPortOfTheClientNamedAfterItInTheDriversForm)
{
    const Case cases[] {
        { "a USB device's first port",          "Demo Synth - Demo Synth MIDI 1",     "", "Demo Synth MIDI" },
        { "a program's port named for it",      "Demo Synth - Demo Synth MIDI",       "", "Demo Synth MIDI" },
        { "another device",                     "Demo Synth 2 - Demo Synth 2 MIDI 1", "", "Demo Synth 2 MIDI" },
        { "a port of another client",           "Bench - Demo Synth MIDI 1",          "", "Bench - Demo Synth MIDI 1" },
        { "client and port of near names",      "Demo Synth - Demo Synth 2 MIDI 1",   "", "Demo Synth - Demo Synth 2 MIDI 1" },
        { "the same device's second port",      "Demo Synth - Demo Synth MIDI 2",     "", "Demo Synth - Demo Synth MIDI 2" },
        { "Wine's own port",                    "WINE midi driver - WINE ALSA Output", "", "WINE midi driver - WINE ALSA Output" },
        { "a plain Windows name",               "Demo Synth MIDI",                    "", "Demo Synth MIDI" },
        { "no client name",                     " -  MIDI 1",                         "", " -  MIDI 1" },
        // Where "<X> - <X> MIDI 1" would pass Wine's 31 bytes, the port's name stands alone.
        { "a device too long for both names",   "Demo Synth 2 MIDI 1",                "", "Demo Synth 2 MIDI" },
        { "the shortest name that is too long", "Demo Synth3 MIDI 1",                 "", "Demo Synth3 MIDI" },
        { "a name short enough for both",       "Demo Synth MIDI 1",                  "", "Demo Synth MIDI 1" },
        { "a long device's second port",        "Demo Synth 2 MIDI 2",                "", "Demo Synth 2 MIDI 2" },
        // Wine counts bytes: four Chinese characters are twelve.
        { "a name long in UTF-8 bytes",         "\xe5\x90\x88\xe6\x88\x90\xe5\x99\xa8\xe4\xba\x8c MIDI 1", "",
          "\xe5\x90\x88\xe6\x88\x90\xe5\x99\xa8\xe4\xba\x8c MIDI" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (presentedPortName ({ juce::String::fromUTF8 (c.name), c.identifier }, PortNamingRule::wineOverAlsa),
                   juce::String::fromUTF8 (c.presented))
            << c.what;
}

TEST (PortNaming, AsListedKeepsEveryName)
{
    // Expects c.name, not c.presented: three of these rows are shortened under the Linux rule, so
    // applying it here by mistake would fail.
    for (const auto& c : linuxCases)
        EXPECT_EQ (presentedPortName ({ c.name, c.identifier }, PortNamingRule::asListed), juce::String (c.name)) << c.what;
}
