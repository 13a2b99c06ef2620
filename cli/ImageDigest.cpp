// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ImageDigest.h"

#include <juce_cryptography/juce_cryptography.h>

juce::String ImageDigest::sha256Of (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return {};

    // The hash reads 64 bytes at a time: buffered, that is not one system call each.
    juce::BufferedInputStream buffered (in, 1 << 16);
    return juce::SHA256 (buffered).toHexString();
}

bool ImageDigest::isSha256Text (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
}
