#include "transfer/FirmwareImage.h"

FirmwareHeader readFirmwareHeader (const juce::File& file)
{
    FirmwareHeader header;

    if (auto stream = file.createInputStream())
    {
        header.magic         = (juce::uint32) stream->readInt();
        header.payloadLength = (juce::uint32) stream->readInt();
        header.reserved1     = (juce::uint16) stream->readShort();
        header.version       = (juce::uint16) stream->readShort();
        header.reserved2     = (juce::uint16) stream->readShort();
        header.checksum      = (juce::uint16) stream->readShort();
        stream->read (header.deviceNames, sizeof (header.deviceNames));
        stream->read (header.reserved3, sizeof (header.reserved3));
    }

    return header;
}

bool isFirmwareValid (const juce::File& file)
{
    const auto header = readFirmwareHeader (file);

    if (header.magic != firmwareMagic)
        return false;

    auto stream = file.createInputStream();

    // A header cut short describes no payload at all, not an empty one.
    if (stream == nullptr || stream->getTotalLength() < firmwareHeaderSize || ! stream->setPosition (firmwareHeaderSize))
        return false;

    // Summed in chunks so that a large image never has to fit in memory.
    juce::HeapBlock<juce::uint8> chunk (65536);
    juce::uint64 remaining = header.payloadLength;
    juce::uint8 sum = 0;

    while (remaining > 0)
    {
        const auto wanted = (int) juce::jmin<juce::uint64> (remaining, 65536);
        const auto got = stream->read (chunk.get(), wanted);

        if (got <= 0)
            return false; // the header promises more payload than the file holds

        for (int i = 0; i < got; ++i)
            sum = (juce::uint8) (sum + chunk[i]);

        remaining -= (juce::uint64) got;
    }

    return sum == (juce::uint8) (header.checksum & 0xff);
}

juce::String deviceNameText (const FirmwareHeader& header)
{
    return juce::String::createStringFromData (header.deviceNames, sizeof (header.deviceNames)).trim();
}

juce::String firmwareInfoText (const juce::File& file)
{
    const auto header = readFirmwareHeader (file);
    const auto names = deviceNameText (header);
    const auto version = juce::String (header.version >> 8) + "." + juce::String (header.version & 0xff);

    const auto separator = names.indexOfChar (';');
    const auto firstName = separator >= 0 ? names.substring (0, separator) : names;
    return firstName + " " + version;
}
