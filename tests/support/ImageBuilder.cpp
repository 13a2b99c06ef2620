// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ImageBuilder.h"

// Lays out a test image as a 48-byte header followed by the payload, and supplies the payload
// bytes and the temporary file that carry it into a test. The header has 16 bytes of fixed fields,
// 16 of name and 16 reserved. An override of zero or more replaces the computed length or
// checksum, so a test can make either disagree with the body.
juce::MemoryBlock ImageBuilder::build() const
{
    juce::MemoryOutputStream out;
    // Wraps at 256: the bytes 200 and 100 give 44.
    juce::uint8 sum = 0;
    for (auto b : body)
        sum = (juce::uint8) (sum + b);

    out.write ("FRMW", 4);
    out.writeInt ((int) (lengthOverride >= 0 ? (juce::uint32) lengthOverride : (juce::uint32) body.size()));
    out.writeShort (0);
    // Minor goes before major, so version (1, 2) is written as 2, 1.
    out.writeByte ((char) versionMinor);
    out.writeByte ((char) versionMajor);
    out.writeShort (0);
    out.writeByte ((char) (checksumOverride >= 0 ? checksumOverride : sum));
    out.writeByte (0);

    // Exactly 16 bytes: a 16-character name has no terminating zero.
    char names[16] {};
    const auto utf8 = nameText.toStdString();
    std::copy_n (utf8.begin(), std::min<size_t> (utf8.size(), sizeof (names)), names);
    out.write (names, sizeof (names));

    const char reserved[16] {};
    out.write (reserved, 16);
    out.write (body.data(), body.size());
    return out.getMemoryBlock();
}

std::vector<juce::uint8> ImageBuilder::countingPayload (size_t size, juce::uint32 seed)
{
    std::vector<juce::uint8> bytes (size);
    juce::uint32 x = seed;
    for (auto& b : bytes)
    {
        // Unsigned arithmetic wraps, so a seed gives the same bytes on every run; seed 1 starts
        // with 60.
        x = x * 1664525u + 1013904223u;
        b = (juce::uint8) (x >> 24);
    }
    return bytes;
}

// Relies on temporary being declared before file, since members are initialised in that order.
ScopedImageFile::ScopedImageFile (const juce::MemoryBlock& bytes, const juce::String& suffix)
    : temporary (suffix), file (temporary.getFile())
{
    file.replaceWithData (bytes.getData(), bytes.getSize());
}
