// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/FirmwareImage.h"

#include "transfer/protocol/DeviceNames.h"

namespace
{
// Reads, checks and describes firmware image files. readHeader takes the fields in file order and
// serves both the quick header read and checkFirmware, which goes on through size, magic, payload
// and checksum and stops at the first failure. readAndSum is the chunked loop behind that check,
// and the updater also uses it to copy the payload while summing it. The remaining functions turn
// header fields into text and port names, or back into bytes.
FirmwareHeader readHeader (juce::InputStream& stream)
{
    FirmwareHeader header;
    header.magic         = (juce::uint32) stream.readInt();
    header.payloadLength = (juce::uint32) stream.readInt();
    header.reserved1     = (juce::uint16) stream.readShort();
    header.version       = (juce::uint16) stream.readShort();
    header.reserved2     = (juce::uint16) stream.readShort();
    header.checksum      = (juce::uint16) stream.readShort();
    stream.read (header.deviceNames, sizeof (header.deviceNames));
    stream.read (header.reserved3, sizeof (header.reserved3));
    return header;
}
} // namespace

FirmwareHeader readFirmwareHeader (const juce::File& file)
{
    // A file that cannot be opened gives the all-zero header, whose magic never equals
    // firmwareMagic.
    if (auto stream = file.createInputStream())
        return readHeader (*stream);

    return {};
}

// Adds up to length bytes to sum, which continues from the caller's value, so start it at 0. A
// result below length means that the stream ended or take returned false; a chunk that take
// refuses is still counted and summed. take may be empty.
juce::uint64 readAndSum (juce::InputStream& stream, juce::uint64 length, juce::uint8& sum,
                         const std::function<bool (const juce::uint8*, int)>& take)
{
    constexpr int chunkSize = 1 << 18;
    juce::HeapBlock<juce::uint8> chunk (chunkSize);
    juce::uint64 done = 0;

    while (done < length)
    {
        // The minimum is taken in 64 bits before the cast, so a huge length cannot overflow int. A
        // length of 600000 is read as 262144, 262144 and 75712 bytes.
        const auto wanted = (int) juce::jmin<juce::uint64> (length - done, chunkSize);
        const auto got = stream.read (chunk.get(), wanted);

        if (got <= 0)
            break; // the stream ended

        sum = addToChecksum (sum, chunk.get(), (size_t) got);
        done += (juce::uint64) got;

        if (take && ! take (chunk.get(), got))
            break;
    }

    return done;
}

FirmwareCheck checkFirmware (const juce::File& file)
{
    // The early returns below hand this back untouched, so they depend on unreadable being the
    // initial verdict.
    FirmwareCheck check;

    if (file.isDirectory())
        return check; // unreadable: a folder opens on some systems, but holds no image

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return check; // unreadable

    check.fileSize = stream->getTotalLength();
    // Read before the size test, so even a file that is too short reports the fields it has.
    check.header = readHeader (*stream);

    // A header cut short describes no payload at all, not an empty one.
    if (check.fileSize < firmwareHeaderSize)
    {
        check.verdict = FirmwareVerdict::tooShort;
        return check;
    }

    if (check.header.magic != firmwareMagic)
    {
        check.verdict = FirmwareVerdict::wrongMagic;
        return check;
    }

    if (! stream->setPosition (firmwareHeaderSize))
    {
        check.verdict = FirmwareVerdict::unreadable;
        return check;
    }

    juce::uint8 sum = 0;

    // Bytes after the payload are ignored. A payload length of 0 passes with a sum of 0, so the
    // stored low byte must then be 0 as well.
    if (readAndSum (*stream, check.header.payloadLength, sum) < check.header.payloadLength)
    {
        check.verdict = FirmwareVerdict::payloadPastEnd;
        return check;
    }

    // Set only here, so computedChecksum has meaning only when the whole payload was read.
    check.checksumComputed = true;
    check.computedChecksum = sum;
    // The high byte of the field plays no part: a stored 0x12a5 is compared as 0xa5.
    check.verdict = sum == (juce::uint8) (check.header.checksum & 0xff) ? FirmwareVerdict::valid
                                                                        : FirmwareVerdict::checksumMismatch;
    return check;
}

bool isFirmwareValid (const juce::File& file)
{
    return checkFirmware (file).verdict == FirmwareVerdict::valid;
}

juce::String verdictText (FirmwareVerdict verdict)
{
    // Having no default lets the compiler warn when a new verdict lacks a text; a value outside
    // the enum falls through to the empty string.
    switch (verdict)
    {
        case FirmwareVerdict::valid:            return "valid";
        case FirmwareVerdict::unreadable:       return "unreadable";
        case FirmwareVerdict::tooShort:         return "too short";
        case FirmwareVerdict::wrongMagic:       return "wrong magic";
        case FirmwareVerdict::payloadPastEnd:   return "payload past the end of the file";
        case FirmwareVerdict::checksumMismatch: return "checksum mismatch";
    }

    return {};
}

juce::String deviceNameText (const FirmwareHeader& header)
{
    // The size is passed along, so a name that fills all 16 bytes needs no terminating zero.
    return juce::String::createStringFromData (header.deviceNames, sizeof (header.deviceNames)).trim();
}

juce::String devicePortName (const juce::String& deviceName)
{
    return deviceName + device_names::portSuffix;
}

juce::StringArray devicePortNames (const juce::String& nameText)
{
    juce::StringArray names;

    for (const auto& name : device_names::portNames (nameText.toStdString()))
        names.add (juce::String::fromUTF8 (name.data(), (int) name.size()));

    return names;
}

juce::String firmwareVersionText (const FirmwareHeader& header)
{
    // Both parts are plain decimal without padding: 0x0102 gives "1.2" and 0x010a gives "1.10".
    return juce::String (header.version >> 8) + "." + juce::String (header.version & 0xff);
}

juce::String firmwareInfoText (const juce::File& file)
{
    // Nothing is validated here: an unreadable file still produces a text, with version 0.0.
    const auto header = readFirmwareHeader (file);
    const auto names = deviceNameText (header);

    const auto firstName = device_names::split (names.toStdString()).front();
    return juce::String::fromUTF8 (firstName.data(), (int) firstName.size()) + " " + firmwareVersionText (header);
}

// The inverse of readHeader, reserved fields included. Order and widths must match it, so change
// both together; they add up to 4 + 4 + 4 × 2 + 16 + 16 = 48 bytes.
juce::MemoryBlock firmwareHeaderBytes (const FirmwareHeader& header)
{
    juce::MemoryOutputStream out (firmwareHeaderSize);
    out.writeInt ((int) header.magic);
    out.writeInt ((int) header.payloadLength);
    out.writeShort ((short) header.reserved1);
    out.writeShort ((short) header.version);
    out.writeShort ((short) header.reserved2);
    out.writeShort ((short) header.checksum);
    out.write (header.deviceNames, sizeof (header.deviceNames));
    out.write (header.reserved3, sizeof (header.reserved3));
    return out.getMemoryBlock();
}
