// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** A file opened for reading only if it is a regular file. It is opened without waiting
    (a pipe with no writer, a device that never answers), then looked at through what was
    opened, so that nothing put at the path meanwhile can take its place: a folder, a
    pipe, a socket or a device is refused at once, unread. */
struct RegularFile
{
    enum class Refusal
    {
        none,        // opened: `stream` reads it
        missing,     // nothing at the path (a dangling link included)
        folder,
        notRegular,  // a pipe, a socket, a device
        unreadable   // there, but the system will not open it: `systemReason` says why
    };

    std::unique_ptr<juce::InputStream> stream;
    Refusal refusal = Refusal::missing;
    juce::String systemReason; // e.g. "Permission denied", for missing and unreadable

    bool isOpen() const noexcept { return stream != nullptr; }
    /** Refused for what it is (a folder, a pipe...), not for the system's reason. */
    bool isNotARegularFile() const noexcept { return refusal == Refusal::folder || refusal == Refusal::notRegular; }

    /** Opens `file` for reading, as above. */
    static RegularFile open (const juce::File& file);

    /** Why `file` cannot be read as a file, for what it is: "<path> is a folder", "<path>
        is not a regular file (a pipe, a device or a socket)...". */
    static juce::String notARegularFileText (const juce::File& file, bool isFolder);

    /** The same without the path: "is a folder", "is not a regular file (...)". */
    static juce::String notARegularFileProblem (bool isFolder);
};
