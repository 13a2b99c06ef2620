// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Checksum.h"
#include "core/ImageHeader.h"
#include "core/UpdateSession.h"
#include "trust/Signature.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/** Reads the header; fields that a short or unreadable file lacks read as zero. */
ImageHeader readFirmwareHeader (const juce::File& file);

/** True for a file with the magic, a whole header, and a payload that is not empty, is all there and matches the checksum. */
bool isFirmwareValid (const juce::File& file);

/** The one-line description of an image: first device name, a space, major.minor. */
juce::String firmwareInfoText (const juce::File& file);
juce::String firmwareInfoText (const ImageHeader& header);

/** The header's device-name field as text: up to the first zero byte, trimmed. */
juce::String deviceNameText (const ImageHeader& header);

/** The port name of one device: the name followed by " MIDI". */
juce::String devicePortName (const juce::String& deviceName);

/** The port names a device-name text stands for: each of its (at most two) names, split
    at the first ";", followed by " MIDI". */
juce::StringArray devicePortNames (const juce::String& nameText);

/** The version bytes as text: major "." minor, without leading zeros. */
juce::String firmwareVersionText (const ImageHeader& header);

//==============================================================================
/** The validity test with its reasons: isFirmwareValid is true exactly when the verdict is `valid`. */
struct FirmwareCheck
{
    ImageVerdict verdict = ImageVerdict::unreadable;
    ImageHeader header;
    juce::int64 fileSize = 0;
    bool checksumComputed = false;   // the whole payload was there to be summed
    juce::uint8 computedChecksum = 0;
    juce::String sha256;             // of the whole file, when asked for and it was read
    trust::SignatureCheck signature; // of IMAGE.minisig beside it, checked once the file was read whole
    juce::String notRegularFile;     // why the path was refused unread: "<path> is a folder"...
    juce::String notReadable;        // the system's reason a file there could not be opened

    /** Valid, and its signature (or the lack of one) lets it be sent. */
    bool acceptable() const noexcept { return verdict == ImageVerdict::valid && signature.allows(); }
    /** Why the signature refuses the image, as one sentence; empty when it does not. */
    juce::String signatureRefusal() const { return juce::String::fromUTF8 (trust::refusalText (signature.verdict).c_str()); }
    /** Who signed, e.g. "signed by 0123456789ABCDEF: its trusted comment"; empty unless signed. */
    juce::String signer() const { return juce::String::fromUTF8 (trust::signerText (signature).c_str()); }

    /** The header was read whole and has the magic: its fields mean something. */
    bool headerWasRead() const noexcept
    {
        return verdict == ImageVerdict::valid || verdict == ImageVerdict::emptyPayload
            || verdict == ImageVerdict::payloadPastEnd
            || verdict == ImageVerdict::checksumMismatch;
    }
};

/** Judges the image in one pass over the file: the header, the payload's checksum and,
    once the file was read whole, its signature against `keys`. With `sha256`, every byte
    is read and hashed once the magic is there (a file without it is no image, and is not
    read further). A non-zero `stop` (a signal's number, set from another thread) ends the
    reading early: the verdict is then unreadable and there is no SHA-256, so that a
    signal during a huge image is not held up by it. Anything but a regular file is
    refused unread (notRegularFile says why), without waiting on it. `signatureRead` gets
    IMAGE.minisig as it was judged. */
FirmwareCheck checkFirmware (const juce::File& file, const trust::TrustedKeys& keys = trust::TrustedKeys::builtIn(),
                             bool sha256 = false, const std::atomic<int>* stop = nullptr,
                             trust::SignatureFile* signatureRead = nullptr);

/** An image read once into memory, with what its check found over those very bytes (its
    checksum, SHA-256 and signature): the bytes judged are the bytes an update sends,
    whatever becomes of the file afterwards. Copies share the bytes, which nobody changes.
    Only an image the driver would send is held (a valid header, a payload within the
    ceiling): at most the ceiling and the header, one copy however many updates send it. */
class LoadedFirmware
{
public:
    LoadedFirmware() = default;

    /** Reads `file` once, as checkFirmware judges it, with its SHA-256. */
    static LoadedFirmware read (const juce::File& file, const trust::TrustedKeys& keys = trust::TrustedKeys::builtIn(),
                                const std::atomic<int>* stop = nullptr);

    const juce::File& file() const noexcept { return source; }
    const FirmwareCheck& check() const noexcept { return checked; }
    /** IMAGE.minisig as it was read with the image. */
    const trust::SignatureFile& signatureFile() const noexcept { return signature; }
    /** The payload was read whole into memory. */
    bool holdsPayload() const noexcept { return bytes != nullptr; }
    /** The one-line description of these bytes' header, as firmwareInfoText gives a file's. */
    juce::String infoText() const;
    /** The start the driver hands the session: the header's names and length, and the
        payload these bytes hold, shared, never copied. */
    StartRequest startRequest() const;

private:
    juce::File source;
    FirmwareCheck checked;
    trust::SignatureFile signature;
    std::shared_ptr<const Bytes> bytes; // the file's first bytes: its header and payload at least
};

/** A short English description of a verdict, e.g. "checksum mismatch". */
juce::String verdictText (ImageVerdict verdict);

/** Reads up to `length` bytes from the stream's position, a chunk at a time, adds each
    chunk to `sum` and hands it to `take` (when given), which stops the reading by
    answering false. Answers the bytes read: fewer than `length` where the stream ended
    first. One chunk is held at a time, so an image of any size is read in little memory. */
juce::uint64 readAndSum (juce::InputStream& stream, juce::uint64 length, juce::uint8& sum,
                         const std::function<bool (const juce::uint8* chunk, int size)>& take = {});

/** The 48 header bytes as readFirmwareHeader reads them back. */
juce::MemoryBlock firmwareHeaderBytes (const ImageHeader& header);
