// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/FirmwareImage.h"

#include "core/DeviceNames.h"
#include "driver/RegularFile.h"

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
    if (auto opened = RegularFile::open (file); opened.isOpen())
        return readHeader (*opened.stream);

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

namespace
{
/** The signature file beside an image: IMAGE.minisig. */
juce::File signatureFileOf (const juce::File& image)
{
    return juce::File (image.getFullPathName() + ".minisig");
}

/** What lies there, read (a signature file's small size at most). A folder, a pipe or a
    device there is unreadable, and is never waited on. */
trust::SignatureFile readSignatureFile (const juce::File& image)
{
    trust::SignatureFile signature;
    auto opened = RegularFile::open (signatureFileOf (image));

    if (opened.refusal == RegularFile::Refusal::missing)
        return signature;

    // Present but unreadable (a folder, a pipe, no permission) is never "no signature".
    signature.state = trust::SignatureFile::State::unreadable;

    if (! opened.isOpen())
        return signature;

    juce::MemoryBlock bytes;
    opened.stream->readIntoMemoryBlock (bytes, (ssize_t) trust::SignatureFile::maxSize + 1);
    signature.state = trust::SignatureFile::State::read;
    signature.text.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
    return signature;
}

/** The file opened, or why not, as the check tells it. */
std::unique_ptr<juce::InputStream> openImage (const juce::File& file, FirmwareCheck& check)
{
    auto opened = RegularFile::open (file);

    if (opened.isNotARegularFile())
        check.notRegularFile = RegularFile::notARegularFileText (file, opened.refusal == RegularFile::Refusal::folder);
    else if (! opened.isOpen())
        check.notReadable = opened.systemReason;

    return std::move (opened.stream);
}

/** The one pass over an opened image, as checkFirmware describes it. With `hold`, the
    file's first bytes are read into it (the whole file where minisign's legacy form could
    need it, else the header and payload), and the rest only hashed. */
FirmwareCheck checkOpened (juce::InputStream& stream, FirmwareCheck check, const trust::SignatureFile& signatureFile,
                           const trust::TrustedKeys& keys, bool sha256, const std::atomic<int>* stop,
                           std::shared_ptr<Bytes>* hold)
{
    trust::ImagePass pass (keys, signatureFile, hold != nullptr);
    const auto signed_ = signatureFile.state != trust::SignatureFile::State::absent;

    check.fileSize = stream.getTotalLength();
    juce::uint8 headerBytes[image_file::headerSize] {};
    int got = 0;

    for (int read = 1; got < (int) image_file::headerSize && read > 0; got += read)
        read = juce::jmax (0, stream.read (headerBytes + got, (int) image_file::headerSize - got));

    check.header = image_file::parseHeader (headerBytes, (size_t) got);
    const auto fileLength = (juce::uint64) juce::jmax<juce::int64> (0, check.fileSize);
    check.verdict = image_file::judgeHeader (check.header, fileLength);
    const auto headerValid = check.verdict == ImageVerdict::valid;

    // A file without the magic is no image: neither summed nor hashed, however large.
    if (check.verdict == ImageVerdict::wrongMagic || (! headerValid && ! sha256))
        return check; // as ever, an image refused by its header is not read further

    const auto wholeFile = sha256 || signed_;
    const auto payloadEnd = (juce::uint64) image_file::headerSize + check.header.payloadLength;
    Bytes* held = nullptr;

    // Held: what the driver could send, an empty payload too (the session decides on it).
    const auto payloadThere = check.header.magic == image_file::magic && image_file::payloadFits (check.header, fileLength);

    if (hold != nullptr && payloadThere && check.header.payloadLength <= UpdateLimits {}.maxPayloadLength)
    {
        const auto heldSize = fileLength <= trust::ImagePass::maxLegacySize ? fileLength : payloadEnd;

        try
        {
            *hold = std::make_shared<Bytes> ((size_t) heldSize);
        }
        catch (const std::bad_alloc&)
        {
            check.verdict = ImageVerdict::unreadable;
            check.notReadable = "there is no memory to hold it";
            return check;
        }

        held = hold->get();
        std::copy (headerBytes, headerBytes + got, held->begin());
    }

    if (wholeFile)
        pass.add (headerBytes, (size_t) got);

    // One pass: the payload summed, and every byte to the hashes the check needs. Past
    // the payload only when the whole file's hashes are wanted.
    juce::uint64 position = (juce::uint64) got;
    juce::uint8 sum = 0;
    constexpr int chunkSize = 1 << 18;
    juce::HeapBlock<juce::uint8> chunk (chunkSize);

    while (got == (int) image_file::headerSize)
    {
        const auto readTo = wholeFile ? std::numeric_limits<juce::uint64>::max() : payloadEnd;

        if (position >= readTo)
            break;

        // Into the held bytes while they last, then a chunk at a time.
        const auto intoHeld = held != nullptr && position < held->size();
        auto* into = intoHeld ? held->data() + position : chunk.get();
        const auto room = intoHeld ? (juce::uint64) held->size() - position : (juce::uint64) chunkSize;
        const auto read = stream.read (into, (int) juce::jmin<juce::uint64> (readTo - position, room, (juce::uint64) chunkSize));

        if (read <= 0)
            break; // the stream ended

        if (stop != nullptr && stop->load() != 0)
        {
            check.verdict = ImageVerdict::unreadable;

            if (hold != nullptr)
                hold->reset(); // read in part: nothing to send

            return check;
        }

        if (headerValid && position < payloadEnd)
            sum = addToChecksum (sum, into, (size_t) juce::jmin<juce::uint64> ((juce::uint64) read, payloadEnd - position));

        if (wholeFile)
            pass.add (into, (size_t) read);

        position += (juce::uint64) read;
    }

    if (held != nullptr && position < payloadEnd)
        hold->reset(); // the file got shorter since its length was read: no payload to send
    else if (held != nullptr && position < held->size())
        held->resize ((size_t) position);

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
        check.signature = held != nullptr ? pass.signature (held->data(), held->size()) : pass.signature();

    return check;
}
} // namespace

FirmwareCheck checkFirmware (const juce::File& file, const trust::TrustedKeys& keys, bool sha256, const std::atomic<int>* stop,
                             trust::SignatureFile* signatureRead)
{
    FirmwareCheck check;
    const auto stream = openImage (file, check);

    if (stream == nullptr)
        return check; // unreadable

    const auto signature = readSignatureFile (file);

    if (signatureRead != nullptr)
        *signatureRead = signature;

    return checkOpened (*stream, check, signature, keys, sha256, stop, nullptr);
}

LoadedFirmware LoadedFirmware::read (const juce::File& file, const trust::TrustedKeys& keys, const std::atomic<int>* stop)
{
    LoadedFirmware image;
    image.source = file;
    const auto stream = openImage (file, image.checked);

    if (stream == nullptr)
        return image; // unreadable

    image.signature = readSignatureFile (file);
    std::shared_ptr<Bytes> held;
    image.checked = checkOpened (*stream, image.checked, image.signature, keys, true, stop, &held);
    image.bytes = std::move (held);
    return image;
}

juce::String LoadedFirmware::infoText() const
{
    return firmwareInfoText (checked.header);
}

StartRequest LoadedFirmware::startRequest() const
{
    const auto& header = checked.header;
    auto request = StartRequest::fromHeader (header, deviceNameText (header).toStdString());

    // The bytes as checked, or nothing: the session refuses a payload not read whole.
    if (holdsPayload())
    {
        request.payload = SharedBytes (bytes, image_file::headerSize, header.payloadLength);
        request.payloadRead = true;
    }

    return request;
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
    return firmwareInfoText (readFirmwareHeader (file));
}

juce::String firmwareInfoText (const ImageHeader& header)
{
    return fromUtf8 (image_file::description (deviceNameText (header).toStdString(), header));
}

juce::MemoryBlock firmwareHeaderBytes (const ImageHeader& header)
{
    const auto bytes = image_file::headerBytes (header);
    return { bytes.data(), bytes.size() };
}
