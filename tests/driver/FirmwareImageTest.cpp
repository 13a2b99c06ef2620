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
// Takes the block by value, so the caller's image stays intact and can serve for the next case.
// The offset has to lie inside the block; it isn't checked.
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

// Copies the first size bytes into a new block. The size must not exceed that of the source, or
// the copy would read past its end.
juce::MemoryBlock truncated (const juce::MemoryBlock& block, size_t size)
{
    return juce::MemoryBlock (block.getData(), size);
}
} // namespace

TEST (FirmwareImage, MissingOrUnreadableFileIsInvalidAndReadsAsZero)
{
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-image.bin");
    EXPECT_FALSE (isFirmwareValid (missing));
    // A failed read gives a header of zeros and no error, so a caller has to look at the magic to
    // notice it.
    EXPECT_EQ (readFirmwareHeader (missing).magic, 0u);

    // A folder exists but has no bytes to read as an image, so a check for existence alone would
    // not be enough.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    EXPECT_FALSE (isFirmwareValid (folder));
}

TEST (FirmwareImage, ShortFileFieldsReadAsZero)
{
    const auto full = ImageBuilder().payload ({ 1 }).names ("NAME").version (1, 2).build();

    const ScopedImageFile six (truncated (full, 6));
    auto header = readFirmwareHeader (six.file);
    EXPECT_EQ (header.magic, image_file::magic);
    EXPECT_EQ (header.payloadLength, 0u) << "two bytes are not enough for a 32-bit field";
    EXPECT_EQ (header.version, 0);

    const ScopedImageFile twenty (truncated (full, 20));
    header = readFirmwareHeader (twenty.file);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) header.deviceNames, 4), "NAME");
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ (header.deviceNames[i], 0) << i;
}

TEST (FirmwareImage, CheckNamesTheReasonAndAgreesWithTheValidityTest)
{
    const auto good = ImageBuilder().payload (ImageBuilder::countingPayload (300)).build();

    struct Case { const char* what; juce::MemoryBlock bytes; ImageVerdict verdict; bool summed; };
    const std::vector<Case> cases {
        { "well-formed", good, ImageVerdict::valid, true },
        { "three bytes", juce::MemoryBlock ("FRM", 3), ImageVerdict::tooShort, false },
        { "47 bytes with the magic", truncated (ImageBuilder().build(), 47), ImageVerdict::tooShort, false },
        { "wrong magic", withByte (good, 0, 'X'), ImageVerdict::wrongMagic, false },
        { "an empty payload", ImageBuilder().build(), ImageVerdict::emptyPayload, false },
        { "payload cut short", truncated (good, good.getSize() - 1), ImageVerdict::payloadPastEnd, false },
        { "checksum off", withByte (good, 14, (juce::uint8) (good[14] + 1)), ImageVerdict::checksumMismatch, true },
        { "byte 15 is not part of the checksum", withByte (good, 15, 0xee), ImageVerdict::valid, true },
        { "trailing bytes are ignored", appended (good, { 1, 2, 3, 0xff }), ImageVerdict::valid, true },
        { "magic alone", juce::MemoryBlock ("FRMW", 4), ImageVerdict::tooShort, false },
        { "the header alone", truncated (good, 48), ImageVerdict::payloadPastEnd, false },
        { "a huge payload length", ImageBuilder().payloadLength (0xffffffffu).build(), ImageVerdict::payloadPastEnd, false },
    };

    for (const auto& c : cases)
    {
        const ScopedImageFile file (c.bytes);
        const auto check = checkFirmware (file.file);
        EXPECT_EQ (check.verdict, c.verdict) << c.what;
        EXPECT_EQ (check.checksumComputed, c.summed) << c.what;
        EXPECT_EQ (check.fileSize, (juce::int64) c.bytes.getSize()) << c.what;
        EXPECT_EQ (isFirmwareValid (file.file), c.verdict == ImageVerdict::valid) << c.what;
    }

    const ScopedImageFile mismatch (withByte (good, 14, 0x00));
    EXPECT_EQ (checkFirmware (mismatch.file).computedChecksum, (juce::uint8) good[14]) << "the sum of the payload, not the stored byte";

    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-image.bin");
    EXPECT_EQ (checkFirmware (missing).verdict, ImageVerdict::unreadable);
    EXPECT_EQ (checkFirmware (missing.getParentDirectory()).verdict, ImageVerdict::unreadable) << "a folder";
}

TEST (FirmwareImage, HeaderBytesReadBackFieldForField)
{
    ImageHeader written;
    written.magic = image_file::magic;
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
    ASSERT_EQ (bytes.getSize(), image_file::headerSize);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes.getData(), 4), "FRMW");
    EXPECT_EQ (bytes[10], 0x02) << "minor at byte 10";
    EXPECT_EQ (bytes[11], 0x0a) << "major at byte 11";

    const ScopedImageFile file (bytes);
    const auto read = readFirmwareHeader (file.file);
    EXPECT_EQ (std::memcmp (&read, &written, sizeof (ImageHeader)), 0);
    EXPECT_EQ (deviceNameText (read), "ABCDEFGHIJKLMNOP");
}

TEST (FirmwareImage, TheCoresReadingOfANameIsTheFrameworksOne)
{
    // Random name fields, printable and not, against the framework's reading of text of
    // unknown encoding: the window program's names are the framework's.
    juce::Random random (37);
    const juce::uint8 interesting[] { 0x00, 0x20, 0x09, 0x41, 0x7f, 0x80, 0x81, 0x9f, 0xa0, 0xc3, 0xa9, 0xe2, 0x82, 0xac,
                                      0xef, 0xbb, 0xbf, 0xf0, 0x9f, 0x98, 0x80, 0xff, 0xfe };
    int compared = 0;

    for (int round = 0; round < 200000; ++round)
    {
        ImageHeader header;

        for (auto& byte : header.deviceNames)
            byte = random.nextBool() ? interesting[random.nextInt ((int) sizeof (interesting))] : (juce::uint8) random.nextInt (256);

        const auto utf16 = (header.deviceNames[0] == 0xff && header.deviceNames[1] == 0xfe)
                        || (header.deviceNames[0] == 0xfe && header.deviceNames[1] == 0xff);

        if (utf16)
            continue; // lone surrogates aside, read alike; the core's table has both orders

        const auto framework = juce::String::createStringFromData (header.deviceNames, (int) image_file::deviceNamesSize).trim();
        EXPECT_EQ (deviceNameText (header), framework) << juce::String::toHexString (header.deviceNames, 16);
        ++compared;
    }

    EXPECT_GT (compared, 150000);
}

TEST (FirmwareImage, ALoadedImageHoldsTheBytesItJudgedWhateverTheFileBecomes)
{
    const auto payload = ImageBuilder::countingPayload (300);
    const ScopedImageFile file (ImageBuilder().payload (payload).build());
    const auto loaded = LoadedFirmware::read (file.file);
    ASSERT_EQ (loaded.check().verdict, ImageVerdict::valid);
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
    EXPECT_EQ (check.verdict, ImageVerdict::wrongMagic);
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
        EXPECT_EQ (check.verdict, ImageVerdict::unreadable) << row.what;
        EXPECT_TRUE (check.notRegularFile.startsWith (row.file.getFullPathName())) << row.what;
        EXPECT_TRUE (check.notRegularFile.contains (row.says)) << row.what << ": " << check.notRegularFile;
        EXPECT_EQ (LoadedFirmware::read (row.file).check().notRegularFile, check.notRegularFile) << row.what;
        EXPECT_EQ (readFirmwareHeader (row.file).magic, 0u) << row.what;
    }

    // A signature beside the image that is a pipe or a folder: there, and unreadable.
    const ScopedImageFile image (ImageBuilder().payload ({ 1, 2, 3 }).build());
    const juce::File signature (image.file.getFullPathName() + ".minisig");
    const auto signatureRead = [&image]
    {
        trust::SignatureFile read;
        checkFirmware (image.file, trust::TrustedKeys::builtIn(), false, nullptr, &read);
        return read.state;
    };
    ASSERT_EQ (mkfifo (signature.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (signatureRead(), trust::SignatureFile::State::unreadable);
    EXPECT_EQ (checkFirmware (image.file).signature.verdict, trust::SignatureVerdict::unreadable);
    ASSERT_TRUE (signature.deleteFile() && signature.createDirectory());
    EXPECT_EQ (signatureRead(), trust::SignatureFile::State::unreadable);
    ASSERT_TRUE (signature.deleteRecursively());
    EXPECT_EQ (signatureRead(), trust::SignatureFile::State::absent);
}
#endif
