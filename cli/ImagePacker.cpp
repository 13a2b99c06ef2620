// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ImagePacker.h"

#include "cli/FileKind.h"
#include "cli/ImageDigest.h"
#include "core/SysexCodec.h"
#include "core/UpdateLimits.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace
{
// What update sends at most; the header itself could describe up to 4 GiB.
constexpr juce::int64 largestPayload = UpdateLimits {}.maxPayloadLength;

juce::String cannotWrite (const juce::File& output, const juce::String& why)
{
    return "cannot write " + output.getFullPathName() + ": " + why;
}

ImagePacker::Result failure (ExitCode code, const juce::String& error)
{
    ImagePacker::Result result;
    result.code = code;
    result.error = error;
    return result;
}
} // namespace

juce::String ImagePacker::deviceNamesError (const juce::String& names)
{
    const auto bytes = (int) names.getNumBytesAsUTF8();

    if (bytes > (int) image_file::deviceNamesSize)
        return "device names take " + juce::String (bytes) + " bytes as UTF-8; the header holds "
             + juce::String ((int) image_file::deviceNamesSize);

    // The reader trims the text and splits it at the first ";" only.
    if (names.trim() != names)
        return "device names begin or end with white space, which the reader drops";

    const auto separator = names.indexOfChar (';');

    if (separator >= 0 && names.indexOfChar (separator + 1, ';') >= 0)
        return "at most two device names, separated by \";\"";

    if (names.isEmpty() || separator == 0 || separator == names.length() - 1)
        return "a device name is empty";

    // Each name is a port name's start: "A ;B" would look for "A  MIDI".
    if (separator > 0 && (juce::CharacterFunctions::isWhitespace (names[separator - 1])
                           || juce::CharacterFunctions::isWhitespace (names[separator + 1])))
        return "white space beside the \";\" would be part of a device name";

    for (auto p = names.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c < 0x20 || c == 0x7f)
            return "device names hold a control character";

    return {};
}

int ImagePacker::parseVersion (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');

    if (dot < 0)
        return -1;

    auto number = [] (const juce::String& digits)
    {
        if (digits.isEmpty() || digits.length() > 3 || ! digits.containsOnly ("0123456789"))
            return -1;

        const auto value = digits.getIntValue();
        return value <= 255 ? value : -1;
    };

    const auto major = number (text.substring (0, dot));
    const auto minor = number (text.substring (dot + 1));
    return major < 0 || minor < 0 ? -1 : (major << 8) | minor;
}

ImagePacker::Result ImagePacker::pack() const
{
    if (const auto error = deviceNamesError (devices); error.isNotEmpty())
        return failure (exitUsageError, error);

    const auto versionField = parseVersion (version);

    if (versionField < 0)
        return failure (exitUsageError, "version must be MAJOR.MINOR, each a whole number from 0 to 255, not \"" + version + "\"");

    // Only a regular file is ever replaced, and a link only as a link: never what it
    // points to, and never a device node, whoever runs this.
    switch (fileKindOf (output))
    {
        case FileKind::folder:
            return failure (exitInvalidImage, output.getFullPathName() + " is a folder");

        case FileKind::other:
            return failure (exitInvalidImage, output.getFullPathName()
                                              + " is not a regular file (a device, a pipe or a socket); pack writes regular files only");

        case FileKind::link:
            if (! replaceExisting)
                return failure (exitUsageError, output.getFullPathName()
                                                + " is a symbolic link; --force replaces the link itself, never what it points to");
            break;

        case FileKind::regular:
            if (! replaceExisting)
                return failure (exitUsageError, output.getFullPathName() + " exists; --force replaces it");
            if (isSameFile (output, payload))
                return failure (exitUsageError, output.getFullPathName() + " is the payload itself; pack writes the image to another file");
            break;

        case FileKind::missing:
            break;
    }

    if (const auto why = whyNotARegularFile (payload); why.isNotEmpty())
        return failure (exitInvalidImage, "cannot read the payload: " + why);

    auto in = payload.createInputStream();

    if (in == nullptr)
        return failure (exitInvalidImage, "cannot read the payload " + payload.getFullPathName() + ": " + whyNotReadable (payload));

    if (in->getTotalLength() > largestPayload)
        return failure (exitInvalidImage, "the payload has " + juce::String (in->getTotalLength())
                                          + " bytes, over the ceiling of " + juce::String (largestPayload) + " bytes (" + juce::String (UpdateLimits {}.payloadCeilingText()) + ")");

    if (in->getTotalLength() == 0)
        return failure (exitInvalidImage, "the payload " + payload.getFullPathName() + " is empty");

    ImageHeader header;
    header.magic = image_file::magic;
    header.version = (juce::uint16) versionField;
    const auto utf8 = devices.toUTF8();
    std::memcpy (header.deviceNames, utf8.getAddress(), devices.getNumBytesAsUTF8());

    juce::TemporaryFile temporary (output);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (out.failedToOpen() || ! out.write (firmwareHeaderBytes (header).getData(), (int) image_file::headerSize))
            return failure (exitInvalidImage, cannotWrite (output, out.getStatus().getErrorMessage()));

        // Summed and counted as it is copied: one read of the payload, whatever it is.
        juce::int64 length = 0;
        juce::uint8 sum = 0;
        bool grew = false, written = true;

        readAndSum (*in, std::numeric_limits<juce::uint64>::max(), sum, [&] (const juce::uint8* chunk, int size)
        {
            length += size;
            grew = length > largestPayload;
            written = grew || out.write (chunk, (size_t) size);
            return ! grew && written;
        });

        if (grew)
            return failure (exitInvalidImage, "the payload grew past " + juce::String (largestPayload) + " bytes while it was read");

        if (! written)
            return failure (exitInvalidImage, cannotWrite (output, systemErrorText (errno)));

        if (length == 0)
            return failure (exitInvalidImage, "the payload " + payload.getFullPathName() + " is empty");

        header.payloadLength = (juce::uint32) length;
        header.checksum = sum;

        if (! out.setPosition (0) || ! out.write (firmwareHeaderBytes (header).getData(), (int) image_file::headerSize))
            return failure (exitInvalidImage, cannotWrite (output, systemErrorText (errno)));

        out.flush();

        if (out.getStatus().failed())
            return failure (exitInvalidImage, cannotWrite (output, out.getStatus().getErrorMessage()));
    }

    in.reset(); // the payload may be OUT itself, which an open handle would keep in place on Windows

    Result result;
    result.header = header;
    result.fileSize = (juce::int64) image_file::headerSize + (juce::int64) header.payloadLength;

    // The hash starts with the header, which is final only once the whole payload has
    // been read (its length and checksum), and the framework's SHA-256 takes its bytes
    // in one go: so it is read back, from the file this run wrote before it is moved
    // into place, never from whatever is at OUT afterwards.
    result.sha256 = ImageDigest::sha256Of (temporary.getFile());

    if (! temporary.overwriteTargetFileWithTemporary())
        return failure (exitInvalidImage, cannotWrite (output, systemErrorText (errno)));

    return result;
}
