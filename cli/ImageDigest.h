// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** A file's SHA-256, the fingerprint a production line records and checks an image by. */
struct ImageDigest
{
    /** 64 lower-case hex digits; empty when the file cannot be read, or when `stop` (a
        signal's exit code, 0 for none) is set before the end: the reading ends there. */
    static juce::String sha256Of (const juce::File& file, const std::atomic<int>* stop = nullptr);

    /** True for 64 hex digits, in either case. */
    static bool isSha256Text (const juce::String& text);
};
