// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What a path names, found without opening it: opening a pipe for reading waits for a
    writer, and a device may answer for ever. */
enum class FileKind
{
    missing,
    regular,
    folder,
    link,      // a symbolic link (or, on Windows, another reparse point), dangling or not
    other      // a pipe, a socket, a device
};

/** The kind of the path itself; a link is `link`, whatever it points to. */
FileKind fileKindOf (const juce::File& file);

/** The kind of what the path leads to: a link is followed (a dangling one is `missing`). */
FileKind fileKindFollowingLinks (const juce::File& file);

/** The system's reason for an error number, e.g. "Permission denied", "No space left on device". */
juce::String systemErrorText (int errorNumber);

/** Why the file cannot be opened for reading, e.g. "No such file or directory"; empty when it can. */
juce::String whyNotReadable (const juce::File& file);

/** True where both paths lead to one file (through links, or by another spelling). */
bool isSameFile (const juce::File& a, const juce::File& b);

/** Why a file cannot be read as an image or a payload ("is a pipe, a device or a
    socket..."), or empty when it is a regular file (through links) that may be read. */
juce::String whyNotARegularFile (const juce::File& file);

/** The first `most` bytes of a regular file (through links), which is never waited on: a
    pipe, a device, a socket or a folder is refused without being read, also one put at
    the path between the look and the opening. Nothing, with the reason, when it is not
    such a file or cannot be read: "it is a folder", "No such file or directory"... */
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t most, juce::String& whyNot);
