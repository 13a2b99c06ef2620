// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/FirmwareImage.h"

#include "core/DeviceNames.h"

namespace
{
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

/** The header from the stream's position; the core reads what a short stream lacks as zero. */
FirmwareHeader readHeader (juce::InputStream& stream)
{
    juce::uint8 bytes[image_file::headerSize] {};
    int got = 0;

    while (got < firmwareHeaderSize)
    {
        const auto read = stream.read (bytes + got, firmwareHeaderSize - got);

        if (read <= 0)
            break;

        got += read;
    }

    return image_file::parseHeader (bytes, (size_t) got);
}
} // namespace

FirmwareHeader readFirmwareHeader (const juce::File& file)
{
    if (auto stream = file.createInputStream())
        return readHeader (*stream);

    return {};
}

juce::uint64 readAndSum (juce::InputStream& stream, juce::uint64 length, juce::uint8& sum,
                         const std::function<bool (const juce::uint8*, int)>& take)
{
    constexpr int chunkSize = 1 << 18;
    juce::HeapBlock<juce::uint8> chunk (chunkSize);
    juce::uint64 done = 0;

    while (done < length)
    {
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
    FirmwareCheck check;

    if (file.isDirectory())
        return check; // unreadable: a folder opens on some systems, but holds no image

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return check; // unreadable

    check.fileSize = stream->getTotalLength();
    check.header = readHeader (*stream);

    const auto fileLength = (juce::uint64) juce::jmax<juce::int64> (0, check.fileSize);
    check.verdict = image_file::judgeHeader (check.header, fileLength);

    if (check.verdict != FirmwareVerdict::valid)
        return check;

    if (! stream->setPosition (firmwareHeaderSize))
    {
        check.verdict = FirmwareVerdict::unreadable;
        return check;
    }

    juce::uint8 sum = 0;

    if (readAndSum (*stream, check.header.payloadLength, sum) < check.header.payloadLength)
    {
        check.verdict = FirmwareVerdict::payloadPastEnd; // the file got shorter since its length was read
        return check;
    }

    check.checksumComputed = true;
    check.computedChecksum = sum;
    check.verdict = image_file::judge (check.header, fileLength, sum);
    return check;
}

bool isFirmwareValid (const juce::File& file)
{
    return checkFirmware (file).verdict == FirmwareVerdict::valid;
}

juce::String verdictText (FirmwareVerdict verdict)
{
    return image_file::verdictText (verdict);
}

juce::String deviceNameText (const FirmwareHeader& header)
{
    // The framework's own reading of the 16 bytes, as the window program has always read
    // them: UTF-8 where valid, else Windows-1252, and a UTF-16 or UTF-8 byte-order mark
    // honoured. The core's plain reading agrees with it on every name without a mark.
    return juce::String::createStringFromData (header.deviceNames, firmwareDeviceNamesSize).trim();
}

juce::String devicePortName (const juce::String& deviceName)
{
    return deviceName + device_names::portSuffix;
}

juce::StringArray devicePortNames (const juce::String& nameText)
{
    juce::StringArray names;

    for (const auto& name : device_names::portNames (nameText.toStdString()))
        names.add (fromUtf8 (name));

    return names;
}

juce::String firmwareVersionText (const FirmwareHeader& header)
{
    return fromUtf8 (image_file::versionText (header));
}

juce::String firmwareInfoText (const juce::File& file)
{
    const auto header = readFirmwareHeader (file);
    return fromUtf8 (image_file::description (deviceNameText (header).toStdString(), header));
}

juce::MemoryBlock firmwareHeaderBytes (const FirmwareHeader& header)
{
    const auto bytes = image_file::headerBytes (header);
    return { bytes.data(), bytes.size() };
}
