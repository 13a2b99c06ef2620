// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary file contents through the image reader, the validity test and the
// description, held against an independent reading of the same bytes.
#include "ReferenceReading.h"
#include "driver/FirmwareImage.h"

#include <unistd.h>

namespace
{
const juce::File& scratchFile()
{
    // Created once per process and overwritten by each input. The process id in the name keeps
    // parallel fuzzers from writing to each other's file.
    static const juce::File file = juce::File ("/dev/shm").isDirectory()
        ? juce::File ("/dev/shm").getChildFile ("pelloran-fuzz-" + juce::String (getpid()) + ".bin")
        : juce::File::createTempFile (".bin");
    return file;
}

void check (bool condition)
{
    // A trap stops the run in every build type, whereas an assert would vanish under NDEBUG.
    if (! condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto& file = scratchFile();
    check (file.replaceWithData (data, size));

    const auto header = readFirmwareHeader (file);
    check (header.magic == reference::le32 (data, size, 0));
    check (header.payloadLength == reference::le32 (data, size, 4));
    check (header.version == reference::le16 (data, size, 10));
    check (header.checksum == reference::le16 (data, size, 14));
    // Name bytes past the end of a short file must read as 0: with 20 bytes of input, indices 4 to
    // 15 are compared with 0.
    for (size_t i = 0; i < 16; ++i)
        check (header.deviceNames[i] == (16 + i < size ? data[16 + i] : 0));

    check (isFirmwareValid (file) == reference::imageIsValid (data, size));

    const auto description = firmwareInfoText (file).toStdString();
    const auto version = reference::versionText (data, size);
    // The length is tested first, since the subtraction would wrap around for a description
    // shorter than the version and its space.
    check (description.size() >= version.size() + 1
           && description.compare (description.size() - version.size() - 1, std::string::npos, " " + version) == 0);

    if (std::string name; reference::asciiName (data, size, name))
    {
        const auto names = reference::trimmed (name);
        // Just the first name is shown: "Foo;Bar" gives "Foo", and a list without a semicolon is
        // kept whole.
        check (description == names.substr (0, names.find (';')) + " " + version);
    }

    return 0;
}
