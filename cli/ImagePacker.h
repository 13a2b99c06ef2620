// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/ExitCode.h"
#include "driver/FirmwareImage.h"

/** Writes a firmware image from a raw payload: the header fields, the checksum, then the
    payload. Refuses what the header cannot describe, and never replaces an existing file
    unless told to. The image appears whole or not at all (written beside it, then moved). */
class ImagePacker
{
public:
    struct Result
    {
        ExitCode code = exitSuccess;
        juce::String error;        // why nothing was written
        ImageHeader header;     // what was written
        juce::int64 fileSize = 0;  // of the image written
        juce::String sha256;       // of the image written, as this run wrote it
    };

    juce::File payload, output;
    juce::String devices;          // one name, or two separated by ";"
    juce::String version;          // MAJOR.MINOR, each 0 to 255
    bool replaceExisting = false;

    Result pack() const;

    /** Why the header cannot hold a device-names text; empty when it can. */
    static juce::String deviceNamesError (const juce::String& names);
    /** The header's version field for MAJOR.MINOR, or -1 when the text is not one. */
    static int parseVersion (const juce::String& text);
};
