// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ImageDigest.h"
#include "cli/ImagePacker.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <sys/sysmacros.h>
 #include <unistd.h>
#endif

#include <random>

namespace
{
/** A folder of its own, removed afterwards. Its name is random: ctest runs tests as
    parallel processes, and a name that is merely free now can be taken by another test
    before the folder is made (and then removed under it). */
struct ScopedFolder
{
    // The folder member has already picked its free name when this body runs, since members are
    // initialised first.
    ScopedFolder() { folder.createDirectory(); }
    ~ScopedFolder() { folder.deleteRecursively(); }

    static juce::String randomName()
    {
        std::random_device source;
        // Two draws are joined, one shifted into the upper 32 bits, so that the name carries 64
        // random bits and not 32.
        return "pack-test-" + juce::String::toHexString ((juce::int64) (((juce::uint64) source() << 32) | source()));
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (randomName(), "");
};

// Writes the payload file at once but packs nothing: a test changes the fields it cares about and
// calls pack() itself. A second call with the same folder rewrites payload.raw and names the same
// image.bin, so packers of one test share their files.
ImagePacker packer (const ScopedFolder& where, const std::vector<juce::uint8>& payload, const juce::String& names = "AB-1")
{
    ImagePacker p;
    p.payload = where.folder.getChildFile ("payload.raw");
    p.payload.replaceWithData (payload.data(), payload.size());
    p.output = where.folder.getChildFile ("image.bin");
    p.devices = names;
    p.version = "1.3";
    return p;
}
} // namespace

TEST (ImagePacker, DeviceNamesTheHeaderCanAndCannotHold)
{
    // The limit counts UTF-8 bytes, not characters: five characters of 3 bytes and one of 1 byte
    // make 16 and fit, while six of 3 bytes make 18 and do not. The list takes one or two names,
    // and neither may be empty or begin or end with white space.
    struct Case { juce::String names; bool fits; };
    const Case cases[] {
        { "AB-1", true },
        { "AB-1;AB-2", true },
        { "0123456789ABCDEF", true },                               // 16 bytes, no terminating zero
        { "0123456789ABCDEFG", false },                             // 17
        { juce::String::fromUTF8 ("\xe5\x90\x88\xe6\x88\x90\xe5\x99\xa8\xe5\x90\x88\xe6\x88\x90" "A"), true },  // 5 x 3 bytes + 1
        { juce::String::fromUTF8 ("\xe5\x90\x88\xe6\x88\x90\xe5\x99\xa8\xe5\x90\x88\xe6\x88\x90\xe5\x99\xa8"), false }, // 18 bytes
        { "A;B;C", false },
        { "", false },
        { "A;", false },
        { ";B", false },
        { " A", false },
        { "A ", false },
        { "A\tB", false },
        { "A ;B", false },                                          // the name would end in a space
        { "A; B", false },
        { "A B;C D", true },                                        // spaces inside a name are its own
    };

    for (const auto& c : cases)
        EXPECT_EQ (ImagePacker::deviceNamesError (c.names).isEmpty(), c.fits) << c.names;
}

TEST (ImagePacker, VersionTextTable)
{
    struct Case { const char* text; int field; };
    // The number before the dot goes into the high byte and the one after it into the low byte,
    // both read as decimal: "2.10" is 2 * 256 + 10 = 0x020a, so it is not the same as 2.1. Neither
    // part may exceed 255. Failure is -1, which lies outside the 16-bit range and cannot be
    // mistaken for a version, not even for "0.0".
    const Case cases[] {
        { "1.3", 0x0103 }, { "2.10", 0x020a }, { "0.0", 0 }, { "255.255", 0xffff }, { "007.1", 0x0701 },
        { "256.0", -1 }, { "1", -1 }, { "1.", -1 }, { ".1", -1 }, { "1.2.3", -1 }, { "-1.2", -1 }, { "1.x", -1 }, { "", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ImagePacker::parseVersion (c.text), c.field) << c.text;
}

TEST (ImagePacker, WritesAnImageTheCheckAccepts)
{
    const ScopedFolder where;
    const auto payload = ImageBuilder::countingPayload (1000);
    const auto p = packer (where, payload, "AB-1;AB-2");

    const auto result = p.pack();
    ASSERT_EQ (result.code, exitSuccess) << result.error;

    const auto check = checkFirmware (p.output);
    EXPECT_EQ (check.verdict, ImageVerdict::valid);
    EXPECT_EQ (check.header.payloadLength, 1000u);
    EXPECT_EQ (check.header.version, 0x0103);
    EXPECT_EQ (deviceNameText (check.header), "AB-1;AB-2");
    EXPECT_EQ (check.fileSize, 1048);
    EXPECT_EQ (std::memcmp (&check.header, &result.header, sizeof (ImageHeader)), 0);
    EXPECT_EQ (result.fileSize, 1048);
    EXPECT_EQ (result.sha256, ImageDigest::sha256Of (p.output));
}

TEST (ImagePacker, NeverReplacesAFileUnlessForced)
{
    const ScopedFolder where;
    auto p = packer (where, { 1, 2, 3 });
    p.output.replaceWithText ("keep me");

    const auto refused = p.pack();
    EXPECT_EQ (refused.code, exitUsageError);
    EXPECT_TRUE (refused.error.contains ("--force"));
    EXPECT_EQ (p.output.loadFileAsString(), "keep me");

    // The same packer is used again after its refusal: only the flag changes, so the flag alone
    // must account for the different outcome.
    p.replaceExisting = true;
    EXPECT_EQ (p.pack().code, exitSuccess);
    EXPECT_TRUE (isFirmwareValid (p.output));
    // The two files are payload.raw and image.bin.
    EXPECT_EQ (where.folder.getNumberOfChildFiles (juce::File::findFiles), 2) << "no temporary file left behind";
}

TEST (ImagePacker, ThePayloadItselfIsNeverReplacedEvenWhenForced)
{
    const ScopedFolder where;
    auto p = packer (where, { 5, 6, 7 });
    p.output = p.payload;
    // With replacing allowed, the refusal cannot come from the ordinary check for an existing
    // file; it has to come from comparing output with payload.
    p.replaceExisting = true;

    EXPECT_EQ (p.pack().code, exitUsageError);
    juce::MemoryBlock kept;
    ASSERT_TRUE (p.payload.loadFileAsData (kept));
    EXPECT_EQ (kept, juce::MemoryBlock ("\x05\x06\x07", 3));
}

TEST (ImagePacker, RefusalsWriteNothing)
{
    const ScopedFolder where;

    // The packers below share one folder and, except where output is changed, one image.bin, so
    // the single check at the end covers them together. Bad names or versions are usage errors,
    // while trouble with the files themselves gives exitInvalidImage.
    auto badNames = packer (where, { 1 }, "A;B;C");
    EXPECT_EQ (badNames.pack().code, exitUsageError);

    auto badVersion = packer (where, { 1 });
    badVersion.version = "1.256";
    EXPECT_EQ (badVersion.pack().code, exitUsageError);

    auto missingPayload = packer (where, { 1 });
    missingPayload.payload = where.folder.getChildFile ("missing.raw");
    EXPECT_EQ (missingPayload.pack().code, exitInvalidImage);

    auto intoFolder = packer (where, { 1 });
    intoFolder.output = where.folder;
    EXPECT_EQ (intoFolder.pack().code, exitInvalidImage);

    auto empty = packer (where, {});
    ASSERT_TRUE (empty.payload.create()); // writing no data removes a file
    empty.replaceExisting = true;
    const auto refusedEmpty = empty.pack();
    EXPECT_EQ (refusedEmpty.code, exitInvalidImage);
    EXPECT_TRUE (refusedEmpty.error.contains ("empty")) << refusedEmpty.error;

    auto folderPayload = packer (where, { 1 });
    folderPayload.payload = where.folder;
    EXPECT_EQ (folderPayload.pack().code, exitInvalidImage);

    EXPECT_FALSE (where.folder.getChildFile ("image.bin").exists());
}

#if ! JUCE_WINDOWS
TEST (ImagePacker, OnlyRegularFilesAreReplacedAndLinksOnlyAsLinks)
{
    const ScopedFolder where;
    const auto target = where.folder.getChildFile ("target.bin");
    const auto fifo = where.folder.getChildFile ("fifo");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // A device node of the test's own (the null device's numbers), never one of the
    // system's: run as root, a fault here would replace it. Without root, the pipe stands in.
    auto node = where.folder.getChildFile ("null");

    // Making a device node usually needs root. Where it fails, node becomes the pipe, so the
    // device cases still run but test the pipe a second time.
    if (mknod (node.getFullPathName().toRawUTF8(), S_IFCHR | 0600, makedev (1, 3)) != 0)
        node = fifo;

    struct Case { const char* what; juce::File output; bool force; ExitCode code; };
    const auto link = where.folder.getChildFile ("link.bin");
    // Pipes and device nodes are refused even when forced. An unforced link counts as an existing
    // file wherever it points, also when it points at nothing: a check that followed the dangling
    // link would find no file and go on to write through it.
    const Case cases[] {
        { "a device node, forced", node, true, exitInvalidImage },
        { "a pipe, forced", fifo, true, exitInvalidImage },
        { "a link to a file", link, false, exitUsageError },
        { "a dangling link", link, false, exitUsageError },
        { "a link to a device node", link, false, exitUsageError },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        target.replaceWithText ("keep me");
        // symlink fails if the name is taken, so the link of the previous case has to go first.
        link.deleteFile();
        // Where the link points is chosen by words in the case's description, "dangling" before
        // "device", so rewording a description can change what is tested.
        const auto pointsAt = juce::String (c.what).contains ("dangling") ? where.folder.getChildFile ("nothing.bin")
                            : juce::String (c.what).contains ("device")   ? node : target;
        ASSERT_EQ (symlink (pointsAt.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

        auto p = packer (where, { 1, 2 });
        p.output = c.output;
        p.replaceExisting = c.force;
        const auto result = p.pack();

        EXPECT_EQ (result.code, c.code) << result.error;
        EXPECT_EQ (target.loadFileAsString(), "keep me");
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (link.getLinkedTarget(), pointsAt);
        EXPECT_FALSE (where.folder.getChildFile ("nothing.bin").exists()) << "nothing written through the link";
        struct stat info {};
        // lstat does not follow links, so it tells what stands at the path itself.
        EXPECT_EQ (lstat (node.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_FALSE (S_ISREG (info.st_mode)) << "the device node is still one";
        // With the pipe standing in for the node there is one entry fewer, hence 4 instead of 5.
        EXPECT_EQ (where.folder.getNumberOfChildFiles (juce::File::findFiles), node == fifo ? 4 : 5)
            << "payload, target, pipe, node, link: no temporary left";
    }

    // Forced, a link is replaced as a link: the file it pointed to stays as it was.
    auto forced = packer (where, { 1, 2 });
    forced.output = link;
    forced.replaceExisting = true;
    ASSERT_EQ (forced.pack().code, exitSuccess);
    // A valid image could also be read through a link, so the link has to be shown to be gone
    // before the next check means that the path itself holds the image.
    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_TRUE (isFirmwareValid (link));
    EXPECT_EQ (target.loadFileAsString(), "keep me");
}
#endif
