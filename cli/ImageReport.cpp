// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ImageReport.h"

#include "cli/ImagePacker.h"
#include "core/SysexCodec.h"
#include "core/UpdateLimits.h"
#include "core/UpdateResult.h"

// Judges whether a firmware image can be sent and words the answer. of() fills the report in
// stages: the kind of file, the image check, the device names, the payload ceiling, then the
// packet count if a size was given. The text methods only read those fields, and a bad signature
// outranks an oversized payload in each. sha256Mismatch ignores case, and an image without a hash
// fails any expectation that is not empty.
juce::String ImageReport::sha256Mismatch (const juce::String& expected) const
{
    if (expected.isEmpty() || expected.equalsIgnoreCase (sha256))
        return {};

    return "SHA-256 mismatch: expected " + expected.toLowerCase() + ", the image has " + sha256 + ": " + file.getFullPathName();
}

namespace
{
juce::String namesPackRefuses (const ImageHeader& header)
{
    const auto* field = reinterpret_cast<const char*> (header.deviceNames);
    const auto length = (int) (std::find (field, field + image_file::deviceNamesSize, '\0') - field);

    if (! juce::CharPointer_UTF8::isValidString (field, length))
        return "the device names are not valid UTF-8";

    return ImagePacker::deviceNamesError (deviceNameText (header));
}
} // namespace

ImageReport ImageReport::of (const juce::File& file, int packetSize, const std::atomic<int>* stop,
                             const trust::TrustedKeys& keys)
{
    return of (file, checkFirmware (file, keys, true, stop), packetSize);
}

ImageReport ImageReport::of (const juce::File& file, const FirmwareCheck& check, int packetSize)
{
    ImageReport report;
    report.file = file;
    report.packetSize = juce::jlimit (0, 65535, packetSize); // a packet size is 16 bits on the wire
    report.check = check;
    report.notRegularFile = check.notRegularFile;

    if (report.notRegularFile.isNotEmpty())
        return report; // unreadable, and never read

    if (report.check.verdict == ImageVerdict::unreadable)
        report.notReadable = check.notReadable.isNotEmpty() ? check.notReadable : juce::String ("the reading was stopped");
    else
        report.sha256 = report.check.sha256;

    const auto length = report.check.header.payloadLength;

    if (report.check.headerWasRead())
        report.namesWarning = namesPackRefuses (report.check.header);

    if (report.check.verdict == ImageVerdict::valid && length > UpdateLimits {}.maxPayloadLength)
        report.overCeiling = "a payload of " + juce::String (length) + " bytes, over the ceiling of "
                           + juce::String (UpdateLimits {}.maxPayloadLength) + " bytes (" + juce::String (UpdateLimits {}.payloadCeilingText()) + ")";

    if (report.packetSize == 0)
        return report;

    report.packets = sysex::packetsNeeded (length, (juce::uint16) report.packetSize);

    // The same limits the core holds a transfer to.
    if (report.packets > UpdateLimits {}.maxPacketCount)
        report.whyNot = "more than " + juce::String (UpdateLimits {}.maxPacketCount) + " packets";
    else if (length > UpdateLimits {}.maxPayloadLength)
        report.whyNot = "a payload larger than " + juce::String (UpdateLimits {}.maxPayloadLength) + " bytes";
    else
        report.deviceCanTakeIt = true;

    return report;
}

juce::String ImageReport::problem() const
{
    if (notRegularFile.isNotEmpty())
        return "invalid image (unreadable): " + notRegularFile;

    if (notReadable.isNotEmpty())
        return "invalid image (unreadable: " + notReadable + "): " + file.getFullPathName();

    if (check.verdict != ImageVerdict::valid)
        return "invalid image (" + ::verdictText (check.verdict) + "): " + file.getFullPathName();

    if (signatureRefused())
        return "signature refused: " + signatureRefusal() + " (" + file.getFullPathName() + ")";

    if (overCeiling.isNotEmpty())
        return "image too large (" + overCeiling + "): " + file.getFullPathName();

    return {};
}

juce::String ImageReport::refusalCause() const
{
    if (signatureRefused())
        return trust::verdictName (check.signature.verdict);

    return overCeiling.isNotEmpty() && check.verdict == ImageVerdict::valid ? juce::String (causeName (UpdateCause::payloadOverCeiling))
                                                                                : juce::String ("invalid-image");
}

juce::String ImageReport::signatureRefusal() const
{
    const auto& signature = check.signature;

    // The key's id is what a user compares with the maker's key files.
    if (signature.verdict == trust::SignatureVerdict::unknownKey)
        return check.signatureRefusal() + " "
             + juce::String (trust::keyIdSentence).replace (trust::keyIdPlaceholder, juce::String (signature.keyId))
             + " Its public key is trusted with --trusted-key FILE.";

    return check.signatureRefusal();
}

juce::String ImageReport::verdictText() const
{
    if (signatureRefused())
        return "signature refused: " + signatureRefusal();

    if (check.verdict == ImageVerdict::valid && overCeiling.isNotEmpty())
        return "too large: " + overCeiling;

    return ::verdictText (check.verdict);
}
