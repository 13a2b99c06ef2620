// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** A file's SHA-256, the fingerprint a production line records and checks an image by. */
struct ImageDigest
{
    /** 64 lower-case hex digits; empty when the file cannot be read. */
    static juce::String sha256Of (const juce::File& file);

    /** True for 64 hex digits, in either case. */
    static bool isSha256Text (const juce::String& text);
};
