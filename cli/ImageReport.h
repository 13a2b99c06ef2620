// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/ExitCode.h"
#include "driver/FirmwareImage.h"

/** What inspect finds out about an image: the validity test with its reason, its
    SHA-256, whether update could send it at all (the payload ceiling) and, for a packet
    size, how many packets the transfer takes and whether the device could take it.
    Anything but a regular file is refused unread: a pipe would hang, a device never end. */
struct ImageReport
{
    juce::File file;
    FirmwareCheck check;
    int packetSize = 0;                // 0: no packet size was asked about
    juce::uint32 packets = 0;
    bool deviceCanTakeIt = false;
    juce::String whyNot;               // when the device could not take it
    juce::String sha256;               // of the whole file; empty when it was not read
    juce::String overCeiling;          // why a valid image is still more than update sends
    juce::String notRegularFile;       // why the path was refused unread (a folder, a pipe...)
    juce::String notReadable;          // the system's reason a regular file could not be read
    juce::String namesWarning;         // why pack would refuse the header's device names (they read, but oddly)

    /** Valid, signed as required, and within what update sends. */
    bool usable() const noexcept { return check.acceptable() && overCeiling.isEmpty(); }
    /** A valid image that its signature (or the lack of a required one) refuses. */
    bool signatureRefused() const noexcept { return check.verdict == FirmwareVerdict::valid && ! check.signature.allows(); }
    /** The exit code of an image that cannot be sent. */
    ExitCode refusalCode() const noexcept { return signatureRefused() ? exitSignatureRefused : exitInvalidImage; }
    /** The JSON cause of an image that cannot be sent. */
    juce::String refusalCause() const;
    /** Why the image cannot be sent, as the error line gives it; empty when usable. */
    juce::String problem() const;
    /** Why the signature refuses the image, as one sentence or two: for a key that is not
        trusted, its id too. Empty when it does not. */
    juce::String signatureRefusal() const;
    /** The verdict as inspect shows it: the check's ("valid", "checksum mismatch"...), or
        "too large: ..." for a valid image over the ceiling. */
    juce::String verdictText() const;
    /** Why the image is not the one expected (--expect-sha256), as the error line gives it;
        empty when no SHA-256 is expected or it matches. */
    juce::String sha256Mismatch (const juce::String& expected) const;

    /** Reads the image once: header, checksum, SHA-256 and its signature against `keys`.
        `stop` (a signal's exit code, 0 for none) ends the reading early: the image is then
        unreadable and has no SHA-256. */
    static ImageReport of (const juce::File& file, int packetSize = 0, const std::atomic<int>* stop = nullptr,
                           const trust::TrustedKeys& keys = trust::TrustedKeys::builtIn());
    /** The report of a check already made (of the bytes an update read into memory, say). */
    static ImageReport of (const juce::File& file, const FirmwareCheck& check, int packetSize = 0);
};
