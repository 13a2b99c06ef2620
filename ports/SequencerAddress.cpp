// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/SequencerAddress.h"

// Splits at the first dash and accepts one to three digits on each side, so "20-0" parses while
// "20", "-1" and "20-0-1" give nothing. The digit limit rules out integer overflow; 256 to 999 are
// refused after conversion.
std::optional<SequencerAddress> SequencerAddress::fromIdentifier (const juce::String& identifier)
{
    const auto left = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto right = identifier.fromFirstOccurrenceOf ("-", false, false);

    if (left.isEmpty() || right.isEmpty() || left.length() > 3 || right.length() > 3
        || ! left.containsOnly ("0123456789") || ! right.containsOnly ("0123456789"))
        return std::nullopt;

    const SequencerAddress address { left.getIntValue(), right.getIntValue() };

    if (address.client > 255 || address.port > 255)
        return std::nullopt;

    return address;
}
