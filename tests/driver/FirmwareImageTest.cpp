// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/FirmwareImage.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
struct ValidityCase
{
    const char* what;
    juce::MemoryBlock bytes;
    bool valid;
};

juce::MemoryBlock withByte (juce::MemoryBlock block, size_t offset, juce::uint8 value)
{
    static_cast<juce::uint8*> (block.getData())[offset] = value;
    return block;
}

juce::MemoryBlock appended (juce::MemoryBlock block, std::initializer_list<juce::uint8> extra)
{
    for (auto b : extra)
        block.append (&b, 1);
    return block;
}

juce::MemoryBlock truncated (const juce::MemoryBlock& block, size_t size)
{
    return juce::MemoryBlock (block.getData(), size);
}
} // namespace

TEST (FirmwareImage, ValidityFollowsMagicChecksumAndLength)
{
    const auto payload = ImageBuilder::countingPayload (300);
    const auto good = ImageBuilder().payload (payload).build();
    const juce::MemoryBlock ones = ImageBuilder().payload (std::vector<juce::uint8> (256, 1)).build();

    const std::vector<ValidityCase> cases {
        { "well-formed image", good, true },
        { "empty file", {}, false },
        { "three bytes of magic", juce::MemoryBlock ("FRM", 3), false },
        { "wrong magic", withByte (good, 3, 'X'), false },
        { "checksum byte off by one", withByte (good, 14, (juce::uint8) (good[14] + 1)), false },
        { "payload byte changed", withByte (good, 48 + 17, (juce::uint8) (good[48 + 17] + 0x80)), false },
        { "byte 15 is not part of the checksum", withByte (good, 15, 0xee), true },
        { "trailing bytes are ignored", appended (good, { 1, 2, 3, 0xff }), true },
        { "256 ones wrap to checksum 0", ones, true },
        { "empty payload, checksum 0", ImageBuilder().build(), false },
        { "empty payload, checksum 1", ImageBuilder().checksum (1).build(), false },
        { "header promises more than the file holds", truncated (good, good.getSize() - 1), false },
        { "header only, payload missing", truncated (good, 48), false },
        { "magic alone, rest of the header missing", juce::MemoryBlock ("FRMW", 4), false },
        { "empty image cut one byte short of its header", truncated (ImageBuilder().build(), 47), false },
        { "huge payload length", ImageBuilder().payloadLength (0xffffffffu).build(), false },
    };

    for (const auto& c : cases)
    {
        const ScopedImageFile file (c.bytes);
        EXPECT_EQ (isFirmwareValid (file.file), c.valid) << c.what;
    }
}

TEST (FirmwareImage, MissingOrUnreadableFileIsInvalidAndReadsAsZero)
{
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-image.bin");
    EXPECT_FALSE (isFirmwareValid (missing));
    EXPECT_EQ (readFirmwareHeader (missing).magic, 0u);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    EXPECT_FALSE (isFirmwareValid (folder));
}

TEST (FirmwareImage, HeaderFieldsAreLittleEndian)
{
    const ScopedImageFile file (ImageBuilder().payload ({ 9, 9 }).version (2, 10).names ("AB-1").build());
    const auto header = readFirmwareHeader (file.file);

    EXPECT_EQ (header.magic, firmwareMagic);
    EXPECT_EQ (header.payloadLength, 2u);
    EXPECT_EQ (header.version, 0x020a);
    EXPECT_EQ (header.checksum & 0xff, 18);
    EXPECT_EQ (deviceNameText (header), "AB-1");
}

TEST (FirmwareImage, ShortFileFieldsReadAsZero)
{
    const auto full = ImageBuilder().payload ({ 1 }).names ("NAME").version (1, 2).build();

    const ScopedImageFile six (truncated (full, 6));
    auto header = readFirmwareHeader (six.file);
    EXPECT_EQ (header.magic, firmwareMagic);
    EXPECT_EQ (header.payloadLength, 0u) << "two bytes are not enough for a 32-bit field";
    EXPECT_EQ (header.version, 0);

    const ScopedImageFile twenty (truncated (full, 20));
    header = readFirmwareHeader (twenty.file);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) header.deviceNames, 4), "NAME");
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ (header.deviceNames[i], 0) << i;
}

TEST (FirmwareImage, DescriptionTable)
{
    struct Case { const char* names; int major, minor; const char* expected; };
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
        const ScopedImageFile file (ImageBuilder().names (c.names).version (c.major, c.minor).build());
        EXPECT_EQ (firmwareInfoText (file.file), juce::String (c.expected)) << c.names;
    }
}

TEST (FirmwareImage, NameTextStopsAtTheFirstZeroByte)
{
    auto bytes = ImageBuilder().names ("AB").build();
    bytes[16 + 5] = 'Z'; // after the terminating zero: not part of the name
    const ScopedImageFile file (bytes);
    EXPECT_EQ (deviceNameText (readFirmwareHeader (file.file)), "AB");
}

TEST (FirmwareImage, NameBytesReadAsUtf8WhereValidElseWindows1252)
{
    struct Case { const char* what; const char* field; juce::String text; };
    const Case cases[] {
        { "UTF-8", "Caf\xc3\xa9", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")) },
        { "not UTF-8", "Caf\xe9", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")) },
        { "one byte, not UTF-8", "\x80", juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac")) },
        { "a byte-order mark", "\xef\xbb\xbf" "AB", "AB" },
    };

    for (const auto& c : cases)
    {
        FirmwareHeader header;
        std::memcpy (header.deviceNames, c.field, std::strlen (c.field));
        EXPECT_EQ (deviceNameText (header), c.text) << c.what;
    }
}

TEST (FirmwareImage, CheckNamesTheReasonAndAgreesWithTheValidityTest)
{
    const auto good = ImageBuilder().payload (ImageBuilder::countingPayload (300)).build();

    struct Case { const char* what; juce::MemoryBlock bytes; FirmwareVerdict verdict; bool summed; };
    const std::vector<Case> cases {
        { "well-formed", good, FirmwareVerdict::valid, true },
        { "three bytes", juce::MemoryBlock ("FRM", 3), FirmwareVerdict::tooShort, false },
        { "47 bytes with the magic", truncated (ImageBuilder().build(), 47), FirmwareVerdict::tooShort, false },
        { "wrong magic", withByte (good, 0, 'X'), FirmwareVerdict::wrongMagic, false },
        { "an empty payload", ImageBuilder().build(), FirmwareVerdict::emptyPayload, false },
        { "payload cut short", truncated (good, good.getSize() - 1), FirmwareVerdict::payloadPastEnd, false },
        { "checksum off", withByte (good, 14, (juce::uint8) (good[14] + 1)), FirmwareVerdict::checksumMismatch, true },
    };

    for (const auto& c : cases)
    {
        const ScopedImageFile file (c.bytes);
        const auto check = checkFirmware (file.file);
        EXPECT_EQ (check.verdict, c.verdict) << c.what;
        EXPECT_EQ (check.checksumComputed, c.summed) << c.what;
        EXPECT_EQ (check.fileSize, (juce::int64) c.bytes.getSize()) << c.what;
        EXPECT_EQ (isFirmwareValid (file.file), c.verdict == FirmwareVerdict::valid) << c.what;
    }

    const ScopedImageFile mismatch (withByte (good, 14, 0x00));
    EXPECT_EQ (checkFirmware (mismatch.file).computedChecksum, (juce::uint8) good[14]) << "the sum of the payload, not the stored byte";

    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-image.bin");
    EXPECT_EQ (checkFirmware (missing).verdict, FirmwareVerdict::unreadable);
    EXPECT_EQ (checkFirmware (missing.getParentDirectory()).verdict, FirmwareVerdict::unreadable) << "a folder";
}

TEST (FirmwareImage, HeaderBytesReadBackFieldForField)
{
    FirmwareHeader written;
    written.magic = firmwareMagic;
    written.payloadLength = 0xfedcba98u;
    written.reserved1 = 0x1122;
    written.version = 0x0a02;
    written.reserved2 = 0x3344;
    written.checksum = 0x55aa;
    for (int i = 0; i < 16; ++i)
    {
        written.deviceNames[i] = (juce::uint8) ('A' + i);
        written.reserved3[i] = (juce::uint8) (0xf0 + i);
    }

    const auto bytes = firmwareHeaderBytes (written);
    ASSERT_EQ (bytes.getSize(), (size_t) firmwareHeaderSize);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes.getData(), 4), "FRMW");
    EXPECT_EQ (bytes[10], 0x02) << "minor at byte 10";
    EXPECT_EQ (bytes[11], 0x0a) << "major at byte 11";

    const ScopedImageFile file (bytes);
    const auto read = readFirmwareHeader (file.file);
    EXPECT_EQ (std::memcmp (&read, &written, sizeof (FirmwareHeader)), 0);
    EXPECT_EQ (deviceNameText (read), "ABCDEFGHIJKLMNOP");
}

TEST (FirmwareImage, DevicePortNamesTable)
{
    struct Case { const char* names; juce::StringArray ports; };
    const Case cases[] {
        { "AB-1;AB-2", { "AB-1 MIDI", "AB-2 MIDI" } },
        { "AB-1", { "AB-1 MIDI" } },
        { "A;B;C", { "A MIDI", "B;C MIDI" } },
        { "A ; B", { "A  MIDI", " B MIDI" } },
        { ";B", { " MIDI", "B MIDI" } },
        { "", { " MIDI" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (devicePortNames (c.names), c.ports) << c.names;
}

TEST (FirmwareImage, ALoadedImageHoldsTheBytesItJudgedWhateverTheFileBecomes)
{
    const auto payload = ImageBuilder::countingPayload (300);
    const ScopedImageFile file (ImageBuilder().payload (payload).build());
    const auto loaded = LoadedFirmware::read (file.file);
    ASSERT_EQ (loaded.check().verdict, FirmwareVerdict::valid);
    EXPECT_EQ (loaded.check().sha256.length(), 64);

    const auto other = ImageBuilder().payload (std::vector<juce::uint8> (300, 9)).build();
    ASSERT_TRUE (file.file.replaceWithData (other.getData(), other.getSize()));
    const auto request = loaded.startRequest();
    ASSERT_TRUE (request.payloadRead);
    EXPECT_EQ (std::vector<juce::uint8> (request.payload.data(), request.payload.data() + request.payload.size()), payload);

    // Shared, not copied: a second request points at the same bytes.
    EXPECT_EQ (loaded.startRequest().payload.data(), request.payload.data());

    // What the driver would refuse is not held: an image cut short, one over the ceiling.
    const ScopedImageFile cut (truncated (ImageBuilder().payload (payload).build(), 100));
    EXPECT_FALSE (LoadedFirmware::read (cut.file).startRequest().payloadRead);
    const ScopedImageFile huge (ImageBuilder().payload ({}).payloadLength (0xffffffffu).checksum (0).build());
    EXPECT_FALSE (LoadedFirmware::read (huge.file).holdsPayload());
}

TEST (FirmwareImage, AFileWithoutTheMagicIsNeitherSummedNorHashed)
{
    // A sparse file of 10 GB: refused by its first bytes, not read further.
    juce::TemporaryFile big;
    ASSERT_TRUE (big.getFile().replaceWithData ("XXXX", 4));
    std::filesystem::resize_file (big.getFile().getFullPathName().toStdString(), (std::uintmax_t) 10 << 30);

    const auto check = checkFirmware (big.getFile(), trust::TrustedKeys::builtIn(), true);
    EXPECT_EQ (check.verdict, FirmwareVerdict::wrongMagic);
    EXPECT_TRUE (check.sha256.isEmpty()) << "not hashed";
    EXPECT_FALSE (LoadedFirmware::read (big.getFile()).holdsPayload());
}

#if ! JUCE_WINDOWS
TEST (FirmwareImage, WhatIsNoRegularFileIsRefusedAtOnceWithWhatItIs)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto pipe = folder.getFile().getChildFile ("image.fifo");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0); // read, it would wait for a writer

    const struct { const char* what; juce::File file; const char* says; } rows[] {
        { "a pipe", pipe, "is not a regular file (a pipe, a device or a socket)" },
        { "a folder", folder.getFile(), "is a folder" },
        { "a device", juce::File ("/dev/zero"), "is not a regular file" },
    };

    for (const auto& row : rows)
    {
        const auto check = checkFirmware (row.file, trust::TrustedKeys::builtIn(), true);
        EXPECT_EQ (check.verdict, FirmwareVerdict::unreadable) << row.what;
        EXPECT_TRUE (check.notRegularFile.startsWith (row.file.getFullPathName())) << row.what;
        EXPECT_TRUE (check.notRegularFile.contains (row.says)) << row.what << ": " << check.notRegularFile;
        EXPECT_EQ (LoadedFirmware::read (row.file).check().notRegularFile, check.notRegularFile) << row.what;
        EXPECT_EQ (readFirmwareHeader (row.file).magic, 0u) << row.what;
    }

    // A signature beside the image that is a pipe or a folder: there, and unreadable.
    const ScopedImageFile image (ImageBuilder().payload ({ 1, 2, 3 }).build());
    const auto signature = signatureFileOf (image.file);
    ASSERT_EQ (mkfifo (signature.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (readSignatureFile (image.file).state, trust::SignatureFile::State::unreadable);
    EXPECT_EQ (checkFirmware (image.file).signature.verdict, trust::SignatureVerdict::unreadable);
    ASSERT_TRUE (signature.deleteFile() && signature.createDirectory());
    EXPECT_EQ (readSignatureFile (image.file).state, trust::SignatureFile::State::unreadable);
    ASSERT_TRUE (signature.deleteRecursively());
    EXPECT_EQ (readSignatureFile (image.file).state, trust::SignatureFile::State::absent);
}
#endif
