// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ImageDigest.h"

#include "trust/Signature.h"

juce::String ImageDigest::sha256Of (const juce::File& file, const std::atomic<int>* stop)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return {};

    // The image check's own pass, with no signature to judge; a signal during 256 MiB
    // is acted on between chunks, not at the end.
    trust::ImagePass pass ({}, {});
    juce::HeapBlock<juce::uint8> chunk (1 << 18);

    for (int got; (got = in.read (chunk.get(), 1 << 18)) > 0;)
    {
        if (stop != nullptr && stop->load() != 0)
            return {};

        pass.add (chunk.get(), (size_t) got);
    }

    return juce::String (pass.sha256Hex());
}

bool ImageDigest::isSha256Text (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
}
