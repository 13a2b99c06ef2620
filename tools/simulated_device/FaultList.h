// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** What the simulated device does instead of (or besides) its normal reply. */
enum class FaultAction
{
    nak,      // negative acknowledgement; the request is not taken
    silent,   // no reply at all; the request is not taken
    garbage,  // a note on, a clock and a SysEx for another device id instead of the reply; the request is not taken
    wrong,    // the wrong device message: an acknowledgement to a handshake, a handshake reply to anything else
    twice,    // the normal reply, sent twice
    echo,     // the request itself sent back; the request is not taken
    vanish,   // the device disconnects: its ports leave the lists and it answers nothing more
    noise,    // the garbage messages first, then the normal reply
    restart   // the normal reply, then the device disconnects at once, as one restarting to run what it was sent
};

/** The request a fault applies to. */
enum class FaultPhase { handshake, start, data, end };

struct Fault
{
    FaultAction action = FaultAction::nak;
    FaultPhase phase = FaultPhase::handshake;
    int packet = -1; // data phase: the packet's index in the transfer; -1 for any packet
    int times = 1;   // how many matching requests it applies to

    bool operator== (const Fault& other) const noexcept
    {
        return action == other.action && phase == other.phase && packet == other.packet && times == other.times;
    }
};

struct FaultListParse
{
    std::vector<Fault> faults;
    juce::String error; // empty when the text was valid

    bool ok() const noexcept { return error.isEmpty(); }
};

/** Parses "action:phase[:packet[:times]]", comma-separated, e.g. "nak:data:3:4,silent:start".
    action: nak, silent, garbage, wrong, twice, echo, vanish, noise or restart; phase: handshake, start, data or end;
    packet: a packet index (data phase only), or "*" or nothing for any packet; times: 1 or more.
    Spaces around items and fields are ignored; an empty text is an empty list.
    Invalid text gives an empty list and an error naming the item and what is wrong with it. */
FaultListParse parseFaultList (const juce::String& text);

juce::String toString (FaultAction action);
juce::String toString (FaultPhase phase);

/** The item's text in the parser's syntax, e.g. "nak:data:3:4". */
juce::String toString (const Fault& fault);
