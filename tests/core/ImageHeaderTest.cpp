// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Checksum.h"
#include "core/ImageHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
/** An image's bytes: a header with the magic, the given names and version, and the
    payload with its checksum; tests then spoil what they are about. */
Bytes image (const Bytes& payload, const std::string& names = "AB-1", std::uint8_t major = 1, std::uint8_t minor = 3)
{
    // Filled with zeros, so the reserved fields, the checksum's high byte and the unused end of
    // the names need no writing below.
    Bytes bytes (image_file::headerSize, 0);
    // Single characters rather than a string literal, so that sizeof is 4 and no closing zero is
    // copied into the length field.
    const std::uint8_t magic[] { 'F', 'R', 'M', 'W' };
    std::memcpy (bytes.data(), magic, sizeof magic);
    const auto length = static_cast<std::uint32_t> (payload.size());
    // The length goes into bytes 4 to 7, low byte first: a payload of 4 bytes gives 4, 0, 0, 0.
    for (int i = 0; i < 4; ++i)
        bytes[4 + (std::size_t) i] = static_cast<std::uint8_t> (length >> (8 * i));
    // The version is one little-endian 16-bit field, so the minor number comes first: 1.3 is
    // stored as 3, 1 and reads back as 0x0103.
    bytes[10] = minor;
    bytes[11] = major;
    std::uint8_t sum = 0;
    for (auto b : payload)
        sum = static_cast<std::uint8_t> (sum + b);
    bytes[14] = sum;
    // The name field ends at byte 32. A longer text is cut to 16 bytes, and one of exactly 16
    // leaves no zero behind it.
    std::memcpy (bytes.data() + 16, names.data(), std::min<std::size_t> (names.size(), 16));
    bytes.insert (bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Works on its own copy, so one whole image can be cut to many sizes.
Bytes cut (Bytes bytes, std::size_t size)
{
    bytes.resize (size);
    return bytes;
}

ImageHeader headerWithNames (const Bytes& names)
{
    ImageHeader header;
    // Copies at most the 16 bytes the field holds. For shorter names the rest keeps what a new
    // ImageHeader has there, and rows such as "AB-1" pass only if that is zero.
    std::copy_n (names.begin(), std::min<std::size_t> (names.size(), 16), header.deviceNames);
    return header;
}
} // namespace

TEST (ImageHeader, ReadsEachFieldLittleEndian)
{
    // Each byte is its offset plus one, so a wrong offset or byte order shows in the value: the
    // length at offsets 4 to 7 holds 5, 6, 7, 8 and must read as 0x08070605.
    Bytes bytes (image_file::headerSize);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t> (i + 1);

    const auto header = image_file::parseHeader (bytes.data(), bytes.size());
    EXPECT_EQ (header.magic, 0x04030201u);
    EXPECT_EQ (header.payloadLength, 0x08070605u);
    EXPECT_EQ (header.reserved1, 0x0a09);
    EXPECT_EQ (header.version, 0x0c0b);
    EXPECT_EQ (header.reserved2, 0x0e0d);
    EXPECT_EQ (header.checksum, 0x100f);
    EXPECT_EQ (image_file::storedChecksum (header), 0x0f) << "the low byte only";
    for (std::size_t i = 0; i < 16; ++i)
    {
        // The names start at offset 16 and the last reserved field at 32, so their first bytes are
        // 17 and 33.
        EXPECT_EQ (header.deviceNames[i], static_cast<std::uint8_t> (17 + i)) << i;
        EXPECT_EQ (header.reserved3[i], static_cast<std::uint8_t> (33 + i)) << i;
    }

    // Compares the reserved fields too: writing a header back must not clear what the program
    // itself does not use.
    EXPECT_EQ (image_file::headerBytes (header), bytes) << "written back as read";
    EXPECT_EQ (image_file::parseHeader (image (Bytes {}).data(), 48).magic, image_file::magic) << "\"FRMW\"";
}

TEST (ImageHeader, BytesAShortFileLacksReadAsZero)
{
    // 49 bytes whose length, version and checksum are all nonzero, so a zero in the table can only
    // mean that the field was not there.
    const auto full = image ({ 1 }, "NAME", 1, 2);

    struct Case { std::size_t size; std::uint32_t magic, length; std::uint16_t version, checksum; const char* names; };
    // The sizes fall inside and at the end of fields. At 6 the length (bytes 4 to 7) is cut and
    // reads as 0, at 8 it is complete; 11 cuts the version, 15 the checksum. Numbers are read
    // whole or not at all, while the names are taken byte by byte.
    const Case cases[] {
        { 0, 0, 0, 0, 0, "" },
        { 3, 0, 0, 0, 0, "" },                          // three bytes hold no 32-bit field
        { 6, image_file::magic, 0, 0, 0, "" },
        { 8, image_file::magic, 1, 0, 0, "" },
        { 11, image_file::magic, 1, 0, 0, "" },          // half a version is none
        { 15, image_file::magic, 1, 0x0102, 0, "" },
        { 18, image_file::magic, 1, 0x0102, 1, "NA" },   // the names keep what is there
        { 48, image_file::magic, 1, 0x0102, 1, "NAME" },
    };

    for (const auto& c : cases)
    {
        const auto bytes = cut (full, c.size);
        const auto header = image_file::parseHeader (bytes.data(), bytes.size());
        EXPECT_EQ (header.magic, c.magic) << c.size;
        EXPECT_EQ (header.payloadLength, c.length) << c.size;
        EXPECT_EQ (header.version, c.version) << c.size;
        EXPECT_EQ (header.checksum, c.checksum) << c.size;
        EXPECT_EQ (image_file::deviceNameText (header), c.names) << c.size;
    }

    // A null pointer gives the empty header even when the size claims 48 bytes.
    EXPECT_EQ (image_file::parseHeader (nullptr, 48).magic, 0u);
}

TEST (ImageHeader, VerdictTable)
{
    const Bytes payload { 1, 2, 3, 250 };
    const auto good = image (payload);

    auto wrongMagic = good;
    wrongMagic[3] = 'X';
    auto wrongSum = good;
    wrongSum[14] ^= 1;
    auto highByteSet = good;
    highByteSet[15] = 0xff; // the checksum is the low byte alone
    auto extra = good;
    extra.push_back (7); // bytes after the payload are not part of it
    auto huge = good;
    huge[7] = 0xff;     // announces nearly 4 GiB
    auto emptyWithSum1 = image ({});
    emptyWithSum1[14] = 1;
    auto payloadChanged = good;
    payloadChanged[image_file::headerSize + 2] ^= 0x80;

    struct Case { const char* what; Bytes bytes; ImageVerdict verdict; };
    const Case cases[] {
        { "a whole image", good, ImageVerdict::valid },
        { "the checksum's high byte set", highByteSet, ImageVerdict::valid },
        { "bytes after the payload", extra, ImageVerdict::valid },
        { "no bytes", {}, ImageVerdict::tooShort },
        { "a header one byte short", cut (image ({}), 47), ImageVerdict::tooShort },
        { "a short file with the magic", cut (good, 4), ImageVerdict::tooShort },
        { "another magic", wrongMagic, ImageVerdict::wrongMagic },
        { "an empty payload", image ({}), ImageVerdict::emptyPayload },
        { "an empty payload, a checksum of 1", emptyWithSum1, ImageVerdict::emptyPayload },
        { "the last payload byte missing", cut (good, good.size() - 1), ImageVerdict::payloadPastEnd },
        { "a length far past the end", huge, ImageVerdict::payloadPastEnd },
        { "a wrong checksum", wrongSum, ImageVerdict::checksumMismatch },
        { "a payload byte changed", payloadChanged, ImageVerdict::checksumMismatch },
        { "256 ones wrap to a checksum of 0", image (Bytes (256, 1)), ImageVerdict::valid },
        { "the header alone", cut (good, image_file::headerSize), ImageVerdict::payloadPastEnd },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (image_file::judgeBytes (c.bytes.data(), c.bytes.size()), c.verdict) << c.what;

        // The same verdict in steps, as a reader of files reaches it.
        const auto header = image_file::parseHeader (c.bytes.data(), c.bytes.size());
        const auto first = image_file::judgeHeader (header, c.bytes.size());
        if (first != ImageVerdict::valid)
            EXPECT_EQ (first, c.verdict) << c.what;
        else
        {
            std::uint8_t sum = 0;
            for (std::size_t i = 0; i < header.payloadLength; ++i)
                sum = static_cast<std::uint8_t> (sum + c.bytes[image_file::headerSize + i]);
            EXPECT_EQ (image_file::judge (header, c.bytes.size(), sum), c.verdict) << c.what;
        }
    }

    EXPECT_EQ (image_file::judgeBytes (nullptr, 100), ImageVerdict::tooShort);
}

TEST (ImageHeader, PayloadFitsOnlyInsideTheFile)
{
    ImageHeader header;
    // Header and payload need 48 + 10 = 58 bytes, so 58 is the smallest size that fits and 57 is
    // one short.
    header.payloadLength = 10;
    EXPECT_FALSE (image_file::payloadFits (header, 0));
    EXPECT_FALSE (image_file::payloadFits (header, 57));
    EXPECT_TRUE (image_file::payloadFits (header, 58));
    // The largest length a header can announce. Added to 48 in 32 bits it would wrap to 47 and
    // seem to fit a file of 48 bytes, so the comparison has to be made in a wider type.
    header.payloadLength = 0xffffffffu;
    EXPECT_FALSE (image_file::payloadFits (header, 48));
    EXPECT_TRUE (image_file::payloadFits (header, 48 + 0xffffffffull));
}

TEST (ImageHeader, VerdictTexts)
{
    EXPECT_STREQ (image_file::verdictText (ImageVerdict::valid), "valid");
    EXPECT_STREQ (image_file::verdictText (ImageVerdict::unreadable), "unreadable");
    EXPECT_STREQ (image_file::verdictText (ImageVerdict::tooShort), "too short");
    EXPECT_STREQ (image_file::verdictText (ImageVerdict::wrongMagic), "wrong magic");
    EXPECT_STREQ (image_file::verdictText (ImageVerdict::payloadPastEnd), "payload past the end of the file");
    EXPECT_STREQ (image_file::verdictText (ImageVerdict::checksumMismatch), "checksum mismatch");
}

TEST (ImageHeader, NameTextTable)
{
    struct Case { const char* what; Bytes field; const char* text; };
    const Case cases[] {
        { "a plain name", { 'A', 'B', '-', '1' }, "AB-1" },
        { "two names", { 'A', ';', 'B' }, "A;B" },
        { "all sixteen bytes, no zero", Bytes (16, 'x'), "xxxxxxxxxxxxxxxx" },
        { "stops at the first zero", { 'A', 'B', 0, 'Z' }, "AB" },
        { "trimmed at both ends", { ' ', '\t', 'N', ' ', 'm', '\r', '\n' }, "N m" },
        { "white space only", { ' ', '\v', '\f' }, "" },
        { "empty", {}, "" },
        { "UTF-8 kept as it is", { 0xc3, 0xa9, 0x7f }, "\xc3\xa9\x7f" },
        { "not UTF-8: Windows-1252", { 'C', 'a', 'f', 0xe9 }, "Caf\xc3\xa9" },
        { "one byte, not UTF-8", { 0x80 }, "\xe2\x82\xac" },
        { "a byte Windows-1252 leaves undefined", { 'A', 0x81 }, "A\x07" },
        { "a cut-short UTF-8 sequence: Windows-1252", { 'A', 0xc3 }, "A\xc3\x83" },
        { "a UTF-8 byte-order mark", { 0xef, 0xbb, 0xbf, 'A', 'B' }, "AB" },
        { "UTF-16, little-endian", { 0xff, 0xfe, 'A', 0, 0xe9, 0, 0, 0, 'Z', 0 }, "A\xc3\xa9" },
        { "UTF-16, big-endian", { 0xfe, 0xff, 0, 'A', 0x20, 0xac }, "A\xe2\x82\xac" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (image_file::deviceNameText (headerWithNames (c.field)), c.text) << c.what;
}

TEST (ImageHeader, DescriptionTable)
{
    struct Case { const char* names; std::uint8_t major, minor; const char* expected; };
    const Case cases[] {
        { "AB-1;AB-2", 1, 3, "AB-1 1.3" },
        { "AB-1", 1, 3, "AB-1 1.3" },
        { "A;B;C", 0, 0, "A 0.0" },
        { "  Name  ", 2, 10, "Name 2.10" },
        { "", 1, 0, " 1.0" },
        { "    ", 1, 0, " 1.0" },
        { "A ; B", 1, 1, "A  1.1" },
        { "0123456789ABCDEF", 255, 255, "0123456789ABCDEF 255.255" },
    };

    for (const auto& c : cases)
    {
        const auto bytes = image ({}, c.names, c.major, c.minor);
        const auto header = image_file::parseHeader (bytes.data(), bytes.size());
        EXPECT_EQ (image_file::versionText (header), std::to_string (c.major) + "." + std::to_string (c.minor));
        EXPECT_EQ (image_file::description (image_file::deviceNameText (header), header), c.expected) << c.names;
    }
}

TEST (Checksum, AddsToTheSumCarriedIn)
{
    // The count is 2^24 + 3. As 2^24 is a multiple of 256, only the 3 remains in the low byte: 0
    // gives 3, and 200 carried in gives 203.
    const Bytes ones ((1u << 24) + 3, 1); // past one 2^24 block of the wide total
    struct Row { const char* what; std::uint8_t carried; std::size_t count; std::uint8_t sum; };
    const Row rows[] {
        { "nothing added",                   7,   0,           7 },
        { "from zero",                       0,   10,          10 },
        { "the sum carried in, wrapping",    250, 10,          4 },
        { "over a block of the wide total",  0,   ones.size(), 3 },
        { "carried in, over a block",        200, ones.size(), 203 },
    };

    // With nothing to add the pointer is null, so a count of 0 must return the carried sum without
    // reading.
    for (const auto& row : rows)
        EXPECT_EQ (addToChecksum (row.carried, row.count == 0 ? nullptr : ones.data(), row.count), row.sum) << row.what;
}
