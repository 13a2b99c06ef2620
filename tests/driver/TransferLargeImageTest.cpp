// SPDX-License-Identifier: GPL-3.0-or-later
// Images at and beyond the sizes the updater takes: sparse files, so that hundreds of
// megabytes cost no disk, and one load under an address-space limit.
#include "support/Sanitizers.h"
#include "support/TransferRig.h"
#include "driver/FirmwareImage.h"

#include <gtest/gtest.h>

#include <filesystem>

#if JUCE_LINUX
 #include <sys/resource.h>
#endif


namespace
{
/** A valid image with an all-zero payload of the given length (checksum 0), stored sparse. */
std::unique_ptr<ScopedImageFile> sparseImage (juce::uint32 payloadLength)
{
    auto image = std::make_unique<ScopedImageFile> (ImageBuilder().payload ({}).payloadLength (payloadLength).checksum (0).build());
    std::filesystem::resize_file (image->file.getFullPathName().toStdString(),
                                  (std::uintmax_t) image_file::headerSize + payloadLength);
    return image;
}

std::pair<juce::uint32, juce::uint32> startOnTheWire (const SimulatedDevice& device)
{
    // Takes the first SysEx message with 19 data bytes whose third byte is 0x02. With no such
    // message the result is { 0, 0 }, so a start that was never sent shows up as a failed
    // comparison.
    for (const auto& message : device.getWireLog())
        if (message.isSysEx() && message.getSysExDataSize() == 19 && message.getSysExData()[2] == 0x02)
            return decodeStart (message);

    return { 0, 0 };
}

struct SizeRow
{
    const char* what;
    juce::uint32 payloadLength;
    juce::uint16 packetSize;  // what the device reports
    const char* commands;     // the device refuses the start message, so a load ends there
    const char* wire;
    // 0 means that no start message is expected, and the test then skips the comparison with the
    // wire.
    juce::uint32 announcedPackets;
};

constexpr auto maximum = UpdateLimits {}.maxPayloadLength;

// A payload over the limit is refused with nothing on the wire and no Reset. Too many packets can
// only be found once the handshake has given the packet size, hence "hs" and a Reset. The size
// rows keep the two causes apart: maximum + 1 at 8192 bytes would need just 32769 packets, and
// 900,000,000 at 16384 needs 54932, so the packet count cannot be what stops them.
const SizeRow sizeRows[] {
    { "exactly 65535 packets: announced",          65535u * 4096u, 4096, "ShowProgress SendStart Reset Error", "hs start", 65535 },
    { "65536 packets: refused before the start",   65536u * 4096u, 4096, "ShowProgress Error Reset",           "hs",       0 },
    { "the largest payload taken: announced",      maximum,        8192, "ShowProgress SendStart Reset Error", "hs start", 32768 },
    { "one byte more: refused before it is read",  maximum + 1,    8192, "ShowProgress Error",                 "",         0 },
    { "900,000,000 bytes",                         900000000u,     16384, "ShowProgress Error",                "",         0 },
    { "the longest a header can describe",         0xffffffffu,    65535, "ShowProgress Error",                "",         0 },
};

class TransferLargeImage : public testing::TestWithParam<SizeRow> {};
} // namespace

TEST_P (TransferLargeImage, IsSentOrRefusedWithOneResultAndNoCrash)
{
    const auto& row = GetParam();
    SCOPED_TRACE (row.what);

    TransferRig rig (row.packetSize);
    rig.device->setFaults (parseFaultList ("nak:start").faults);
    rig.image = sparseImage (row.payloadLength);
    rig.owner->pressUpdate (rig.image->file);
    rig.runToEnd();

    EXPECT_EQ (rig.owner->commandText(), row.commands);
    EXPECT_EQ (rig.wireText(), row.wire);

    if (row.announcedPackets > 0)
    {
        EXPECT_EQ (startOnTheWire (*rig.device), std::make_pair (row.payloadLength, row.announcedPackets));
    }

    EXPECT_EQ (rig.driver().getSession().state(), stateIdle);
    EXPECT_FALSE (rig.driver().isOutputOpen());
}

INSTANTIATE_TEST_SUITE_P (Boundaries, TransferLargeImage, testing::ValuesIn (sizeRows),
                          [] (const testing::TestParamInfo<SizeRow>& rowInfo)
                          {
                              // Test names may not contain spaces or punctuation, so the index is
                              // used here and the row's text appears through SCOPED_TRACE.
                              return ("case" + juce::String (rowInfo.index)).toStdString();
                          });

TEST (TransferLargeImageMemory, AnImageThatMemoryCannotHoldEndsInAnErrorWithNothingSent)
{
#if ! JUCE_LINUX || PELLORAN_SANITIZED
    GTEST_SKIP() << "needs an address-space limit the sanitizers' own mappings do not outgrow";
#else
    TransferRig rig (8192);
    rig.image = sparseImage (UpdateLimits {}.maxPayloadLength);

    // As `ulimit -v` would: the address space may grow by 64 MiB, far less than the payload.
    struct AddressSpaceLimit
    {
        AddressSpaceLimit()
        {
            getrlimit (RLIMIT_AS, &previous);
            const auto pages = juce::File ("/proc/self/statm").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
            rlimit limited = previous;
            limited.rlim_cur = (rlim_t) pages * (rlim_t) getpagesize() + (rlim_t) 64 * 1024 * 1024;
            applied = setrlimit (RLIMIT_AS, &limited) == 0;
        }

        ~AddressSpaceLimit() { setrlimit (RLIMIT_AS, &previous); }

        rlimit previous {};
        bool applied = false;
    };

    {
        const AddressSpaceLimit limit;
        ASSERT_TRUE (limit.applied);
        rig.owner->pressUpdate (rig.image->file);
    }

    rig.runToEnd();
    EXPECT_EQ (rig.owner->commandText(), "ShowProgress Error");
    EXPECT_EQ (rig.wireText(), "");
    EXPECT_EQ (rig.driver().getSession().state(), stateIdle);

    // With the limit gone the same image loads.
    rig.owner->commands.clear();
    rig.device->setFaults (parseFaultList ("nak:start").faults);
    rig.owner->pressUpdate (rig.image->file);
    rig.runToEnd();
    EXPECT_EQ (rig.owner->commandText(), "ShowProgress SendStart Reset Error");
#endif
}
