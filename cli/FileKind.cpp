// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/FileKind.h"

#include "driver/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
#if JUCE_WINDOWS
// Tells what a path names before its content is read. kindOf does the work, once per platform, and
// the two wrappers below differ only in whether a link is followed. whyNotARegularFile turns the
// followed kind into an error text but lets a missing file through, leaving whyNotReadable to
// fetch the system's reason. Call them in that order, since whyNotReadable really opens the file
// and would wait on a pipe.
FileKind kindOf (const juce::File& file, bool followLinks)
{
    const auto path = file.getFullPathName();

    // Devices and pipes: \\.\COM1, \\.\pipe\x, and the reserved names such as NUL.
    if (path.startsWith ("\\\\.\\") || path.startsWith ("\\\\?\\"))
        return FileKind::other;

    const auto attributes = GetFileAttributesW (path.toWideCharPointer());

    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FileKind::missing;

    // Tested before the folder bit: a link to a folder carries both attributes and would otherwise
    // count as a folder.
    if (! followLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return FileKind::link;

    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileKind::folder;

    // A reserved device name passes the attribute test: ask what it is, without reading.
    const auto handle = CreateFileW (path.toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return FileKind::regular; // exists, but not openable: the reader reports it

    // The type has to be asked while the handle is still open.
    const auto type = GetFileType (handle);
    CloseHandle (handle);
    return type == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
}
#else
// Any failure of the call counts as missing, also a parent folder that may not be searched.
FileKind kindOf (const juce::File& file, bool followLinks)
{
    struct stat info {};
    const auto path = file.getFullPathName().toRawUTF8();

    if ((followLinks ? stat (path, &info) : lstat (path, &info)) != 0)
        return FileKind::missing;

    // Only lstat can report a link; stat has already gone through to the target.
    if (S_ISLNK (info.st_mode)) return FileKind::link;
    if (S_ISDIR (info.st_mode)) return FileKind::folder;
    if (S_ISREG (info.st_mode)) return FileKind::regular;
    return FileKind::other;
}
#endif
} // namespace

FileKind fileKindOf (const juce::File& file)             { return kindOf (file, false); }
FileKind fileKindFollowingLinks (const juce::File& file) { return kindOf (file, true); }

namespace
{
/** What is wrong with a file of this kind where a regular file belongs, e.g. "is a folder"; empty for none. */
juce::String kindProblem (FileKind kind)
{
    switch (kind)
    {
        case FileKind::folder: return RegularFile::notARegularFileProblem (true);
        case FileKind::other:  return RegularFile::notARegularFileProblem (false);
        case FileKind::missing:
        case FileKind::regular:
        case FileKind::link:   break;
    }

    return {}; // a missing file is the reader's "unreadable"
}
} // namespace

juce::String whyNotARegularFile (const juce::File& file)
{
    const auto problem = kindProblem (fileKindFollowingLinks (file));
    return problem.isEmpty() ? problem : file.getFullPathName() + " " + problem;
}

juce::String systemErrorText (int errorNumber)
{
    return juce::String (std::strerror (errorNumber));
}

juce::String whyNotReadable (const juce::File& file)
{
    // Opened as the reader opens it, for the system's own reason.
   #if JUCE_WINDOWS
    auto* opened = _wfopen (file.getFullPathName().toWideCharPointer(), L"rb");
   #else
    auto* opened = std::fopen (file.getFullPathName().toRawUTF8(), "rb");
   #endif

    // errno is read straight after the failed open, before another call can change it.
    if (opened == nullptr)
        return systemErrorText (errno);

    std::fclose (opened);
    return {};
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
   #if JUCE_WINDOWS
    return a.getLinkedTarget().getFullPathName().equalsIgnoreCase (b.getLinkedTarget().getFullPathName());
   #else
    struct stat first {}, second {};
    // Inode numbers are unique only within one device, so both must agree. If either path cannot
    // be examined, the answer is false.
    return stat (a.getFullPathName().toRawUTF8(), &first) == 0 && stat (b.getFullPathName().toRawUTF8(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
   #endif
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t most, juce::String& whyNot)
{
    auto opened = RegularFile::open (file);

    if (! opened.isOpen())
    {
        whyNot = opened.isNotARegularFile() ? "it " + RegularFile::notARegularFileProblem (opened.refusal == RegularFile::Refusal::folder)
                                            : opened.systemReason;
        return std::nullopt;
    }

    juce::MemoryBlock bytes;
    opened.stream->readIntoMemoryBlock (bytes, (ssize_t) most);
    return bytes;
}
