// SPDX-License-Identifier: GPL-3.0-or-later
#include "FaultList.h"

namespace
{
const char* const actionNames[] { "nak", "silent", "garbage", "wrong", "twice", "echo", "vanish", "noise", "restart" };
// Follows the order of FaultPhase in the same way.
const char* const phaseNames[] { "handshake", "start", "data", "end" };

juce::String allOf (const char* const* names, size_t count)
{
    juce::StringArray list;

    for (size_t i = 0; i < count; ++i)
        list.add (names[i]);

    return list.joinIntoString (", ");
}

// The number of names comes from the array itself. The comparison is exact, so "NAK" is unknown,
// and result is left alone when nothing matches.
template <typename Enum, size_t count>
bool lookUp (const char* const (&names)[count], const juce::String& text, Enum& result)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (text == names[i])
        {
            result = (Enum) i;
            return true;
        }
    }

    return false;
}

/** A whole number of at most 9 digits; nothing else. */
bool parseCount (const juce::String& text, int& result)
{
    // Nine digits reach at most 999999999, which fits an int, so the conversion cannot overflow.
    // Signs are refused too, so -1, the mark for any packet, cannot be typed.
    if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
        return false;

    result = text.getIntValue();
    return true;
}
} // namespace

juce::String toString (FaultAction action) { return actionNames[(int) action]; }
juce::String toString (FaultPhase phase)   { return phaseNames[(int) phase]; }

juce::String toString (const Fault& fault)
{
    auto text = toString (fault.action) + ":" + toString (fault.phase);

    // The fields go by position, so a count other than 1 needs something in the packet's place:
    // any packet four times gives "nak:data:*:4", while the defaults give just "nak:data".
    if (fault.packet >= 0 || fault.times != 1)
        text << ":" << (fault.packet >= 0 ? juce::String (fault.packet) : juce::String ("*"));

    if (fault.times != 1)
        text << ":" << fault.times;

    return text;
}

FaultListParse parseFaultList (const juce::String& text)
{
    FaultListParse result;

    if (text.trim().isEmpty())
        return result;

    // Drops the faults read so far, so a caller gets the whole list or none of it.
    auto fail = [&result] (int position, const juce::String& item, const juce::String& why)
    {
        result.faults.clear();
        result.error = "fault " + juce::String (position) + " \"" + item + "\": " + why;
        return result;
    };

    const auto items = juce::StringArray::fromTokens (text, ",", "");

    for (int n = 0; n < items.size(); ++n)
    {
        const auto item = items[n].trim();
        const auto position = n + 1;

        // A doubled comma lands here: in "nak:data,,silent:start" item 2 is empty.
        if (item.isEmpty())
            return fail (position, item, "empty; expected action:phase[:packet[:times]]");

        auto fields = juce::StringArray::fromTokens (item, ":", "");
        fields.trim();

        if (fields.size() < 2 || fields.size() > 4)
            return fail (position, item, "expected action:phase[:packet[:times]]");

        Fault fault;

        if (! lookUp (actionNames, fields[0], fault.action))
            return fail (position, item, "unknown action \"" + fields[0] + "\"; one of "
                                           + allOf (actionNames, std::size (actionNames)));

        if (! lookUp (phaseNames, fields[1], fault.phase))
            return fail (position, item, "unknown phase \"" + fields[1] + "\"; one of "
                                           + allOf (phaseNames, std::size (phaseNames)));

        // An empty field or * leaves packet at -1, any packet, so "nak:data::4" is valid.
        if (fields.size() >= 3 && fields[2].isNotEmpty() && fields[2] != "*")
        {
            if (fault.phase != FaultPhase::data)
                return fail (position, item, "a packet index applies to the data phase only; use * or leave it empty");

            if (! parseCount (fields[2], fault.packet))
                return fail (position, item, "packet \"" + fields[2] + "\" is not a packet index (0 or more) or *");
        }

        if (fields.size() == 4)
        {
            // parseCount accepts 0, which would make a fault that applies to no request, so it is
            // refused here.
            if (! parseCount (fields[3], fault.times) || fault.times < 1)
                return fail (position, item, "times \"" + fields[3] + "\" is not a whole number of 1 or more");
        }

        result.faults.push_back (fault);
    }

    return result;
}
