// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Builds firmware image bytes for tests; the checksum matches the payload unless overridden. */
class ImageBuilder
{
public:
    ImageBuilder& payload (std::vector<juce::uint8> bytes) { body = std::move (bytes); return *this; }
    ImageBuilder& names (const juce::String& text) { nameText = text; return *this; }
    ImageBuilder& version (int major, int minor) { versionMajor = major; versionMinor = minor; return *this; }
    ImageBuilder& checksum (juce::uint8 value) { checksumOverride = value; return *this; }
    ImageBuilder& payloadLength (juce::uint32 value) { lengthOverride = value; return *this; }

    juce::MemoryBlock build() const;

    static std::vector<juce::uint8> countingPayload (size_t size, juce::uint32 seed = 1);

private:
    std::vector<juce::uint8> body;
    juce::String nameText { "TestDev" };
    int versionMajor = 1, versionMinor = 0;
    int checksumOverride = -1;
    juce::int64 lengthOverride = -1;
};

/** A temporary file holding the given bytes, deleted when it goes out of scope. */
struct ScopedImageFile
{
    explicit ScopedImageFile (const juce::MemoryBlock& bytes, const juce::String& suffix = ".bin");
    juce::TemporaryFile temporary;
    juce::File file;
};
