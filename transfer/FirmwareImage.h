#pragma once

#include <juce_core/juce_core.h>

/** The 48-byte little-endian header at the start of a firmware image file. */
struct FirmwareHeader
{
    juce::uint32 magic = 0;
    juce::uint32 payloadLength = 0;
    juce::uint16 reserved1 = 0;
    juce::uint16 version = 0;        // high byte major, low byte minor
    juce::uint16 reserved2 = 0;
    juce::uint16 checksum = 0;       // only the low byte is the checksum
    juce::uint8 deviceNames[16] {};
    juce::uint8 reserved3[16] {};
};

constexpr int firmwareHeaderSize = 48;
constexpr juce::uint32 firmwareMagic = 0x574d5246; // "FRMW" read little-endian

/** Reads the header; fields that a short or unreadable file lacks read as zero. */
FirmwareHeader readFirmwareHeader (const juce::File& file);

/** True for a file with the magic, a whole header, and a payload that is all there and matches the checksum. */
bool isFirmwareValid (const juce::File& file);

/** The one-line description of an image: first device name, a space, major.minor. */
juce::String firmwareInfoText (const juce::File& file);

/** The header's device-name field as text: up to the first zero byte, trimmed. */
juce::String deviceNameText (const FirmwareHeader& header);
