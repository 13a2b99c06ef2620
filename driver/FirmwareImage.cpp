// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/FirmwareImage.h"

#include "core/DeviceNames.h"

#include <limits>

namespace
{
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

/** The header from the stream's position; the core reads what a short stream lacks as zero. */
ImageHeader readHeader (juce::InputStream& stream)
{
    juce::uint8 bytes[image_file::headerSize] {};
    int got = 0;

    while (got < (int) image_file::headerSize)
    {
        const auto read = stream.read (bytes + got, (int) image_file::headerSize - got);

        if (read <= 0)
            break;

        got += read;
    }

    return image_file::parseHeader (bytes, (size_t) got);
}
} // namespace

ImageHeader readFirmwareHeader (const juce::File& file)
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

juce::File signatureFileOf (const juce::File& image)
{
    return juce::File (image.getFullPathName() + ".minisig");
}

trust::SignatureFile readSignatureFile (const juce::File& image)
{
    trust::SignatureFile signature;
    const auto file = signatureFileOf (image);

    if (! file.exists())
        return signature;

    // Present but unreadable (a folder, no permission) is never "no signature".
    signature.state = trust::SignatureFile::State::unreadable;
    juce::FileInputStream in (file);

    if (file.isDirectory() || in.failedToOpen())
        return signature;

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) trust::SignatureFile::maxSize + 1);
    signature.state = trust::SignatureFile::State::read;
    signature.text.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
    return signature;
}

FirmwareCheck checkFirmware (const juce::File& file, const trust::TrustedKeys& keys, bool sha256, const std::atomic<int>* stop)
{
    FirmwareCheck check;

    if (file.isDirectory())
        return check; // unreadable: a folder opens on some systems, but holds no image

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return check; // unreadable

    const auto signatureFile = readSignatureFile (file);
    trust::ImagePass pass (keys, signatureFile);
    const auto signed_ = signatureFile.state != trust::SignatureFile::State::absent;

    check.fileSize = stream->getTotalLength();
    juce::uint8 headerBytes[image_file::headerSize] {};
    int got = 0;

    for (int read = 1; got < (int) image_file::headerSize && read > 0; got += read)
        read = juce::jmax (0, stream->read (headerBytes + got, (int) image_file::headerSize - got));

    check.header = image_file::parseHeader (headerBytes, (size_t) got);
    const auto wholeFile = sha256 || signed_;

    if (wholeFile)
        pass.add (headerBytes, (size_t) got);

    const auto fileLength = (juce::uint64) juce::jmax<juce::int64> (0, check.fileSize);
    check.verdict = image_file::judgeHeader (check.header, fileLength);
    const auto headerValid = check.verdict == ImageVerdict::valid;

    if (! headerValid && ! sha256)
        return check; // as ever, an image refused by its header is not read further

    // One pass: the payload summed, and every byte to the hashes the check needs. Past
    // the payload only when the whole file's hashes are wanted.
    const auto payloadEnd = (juce::uint64) image_file::headerSize + check.header.payloadLength;
    juce::uint64 position = (juce::uint64) got;
    juce::uint8 sum = 0;
    constexpr int chunkSize = 1 << 18;
    juce::HeapBlock<juce::uint8> chunk (chunkSize);

    while (got == (int) image_file::headerSize)
    {
        const auto readTo = wholeFile ? std::numeric_limits<juce::uint64>::max() : payloadEnd;

        if (position >= readTo)
            break;

        const auto read = stream->read (chunk.get(), (int) juce::jmin<juce::uint64> (readTo - position, chunkSize));

        if (read <= 0)
            break; // the stream ended

        if (stop != nullptr && stop->load() != 0)
        {
            check.verdict = ImageVerdict::unreadable;
            return check;
        }

        if (headerValid && position < payloadEnd)
            sum = addToChecksum (sum, chunk.get(), (size_t) juce::jmin<juce::uint64> ((juce::uint64) read, payloadEnd - position));

        if (wholeFile)
            pass.add (chunk.get(), (size_t) read);

        position += (juce::uint64) read;
    }

    if (sha256)
        check.sha256 = pass.sha256Hex();

    if (! headerValid)
        return check;

    if (position < payloadEnd)
    {
        check.verdict = ImageVerdict::payloadPastEnd; // the file got shorter since its length was read
        return check;
    }

    check.checksumComputed = true;
    check.computedChecksum = sum;
    check.verdict = image_file::judge (check.header, fileLength, sum);

    if (check.verdict == ImageVerdict::valid)
        check.signature = pass.signature();

    return check;
}

bool isFirmwareValid (const juce::File& file)
{
    return checkFirmware (file).verdict == ImageVerdict::valid;
}

juce::String verdictText (ImageVerdict verdict)
{
    return image_file::verdictText (verdict);
}

juce::String deviceNameText (const ImageHeader& header)
{
    return fromUtf8 (image_file::deviceNameText (header));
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

juce::String firmwareVersionText (const ImageHeader& header)
{
    return fromUtf8 (image_file::versionText (header));
}

juce::String firmwareInfoText (const juce::File& file)
{
    const auto header = readFirmwareHeader (file);
    return fromUtf8 (image_file::description (deviceNameText (header).toStdString(), header));
}

juce::MemoryBlock firmwareHeaderBytes (const ImageHeader& header)
{
    const auto bytes = image_file::headerBytes (header);
    return { bytes.data(), bytes.size() };
}
