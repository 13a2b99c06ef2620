// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/RegularFile.h"

#include <cerrno>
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
using Handle = HANDLE;
const Handle noHandle = INVALID_HANDLE_VALUE;

juce::int64 sizeOf (Handle handle)
{
    LARGE_INTEGER size {};
    return GetFileSizeEx (handle, &size) ? (juce::int64) size.QuadPart : -1;
}

int readFrom (Handle handle, void* into, int wanted)
{
    DWORD got = 0;
    return ReadFile (handle, into, (DWORD) wanted, &got, nullptr) ? (int) got : -1;
}

bool seek (Handle handle, juce::int64 position)
{
    LARGE_INTEGER to {};
    to.QuadPart = position;
    return SetFilePointerEx (handle, to, nullptr, FILE_BEGIN) != 0;
}

void close (Handle handle) { CloseHandle (handle); }
#else
using Handle = int;
const Handle noHandle = -1;

juce::int64 sizeOf (Handle handle)
{
    struct stat info {};
    return fstat (handle, &info) == 0 ? (juce::int64) info.st_size : -1;
}

int readFrom (Handle handle, void* into, int wanted)
{
    for (;;)
    {
        const auto got = ::read (handle, into, (size_t) wanted);

        if (got >= 0 || errno != EINTR)
            return (int) got;
    }
}

bool seek (Handle handle, juce::int64 position) { return lseek (handle, (off_t) position, SEEK_SET) == (off_t) position; }

void close (Handle handle) { ::close (handle); }
#endif

/** The stream over what was opened: the file itself, whatever the path names later. */
class OpenedFileStream : public juce::InputStream
{
public:
    explicit OpenedFileStream (Handle h) : handle (h), length (sizeOf (h)) {}
    ~OpenedFileStream() override { close (handle); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return exhausted; }
    juce::int64 getPosition() override { return position; }

    int read (void* destination, int maxBytesToRead) override
    {
        if (maxBytesToRead <= 0)
            return 0;

        const auto got = readFrom (handle, destination, maxBytesToRead);

        if (got <= 0)
        {
            exhausted = true;
            return 0;
        }

        position += got;
        return got;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0 || ! seek (handle, newPosition))
            return false;

        position = newPosition;
        exhausted = false;
        return true;
    }

private:
    Handle handle;
    juce::int64 length, position = 0;
    bool exhausted = false;
};
} // namespace

juce::String RegularFile::notARegularFileText (const juce::File& file, bool isFolder)
{
    return file.getFullPathName() + " " + notARegularFileProblem (isFolder);
}

juce::String RegularFile::notARegularFileProblem (bool isFolder)
{
    return isFolder ? "is a folder" : "is not a regular file (a pipe, a device or a socket); save it to a file first";
}

RegularFile RegularFile::open (const juce::File& file)
{
    RegularFile opened;
    const auto path = file.getFullPathName();

   #if JUCE_WINDOWS
    // A device or a pipe by its own name (\\.\COM1, \\.\pipe\x) may answer opening late, or never.
    if (path.startsWith ("\\\\.\\"))
    {
        opened.refusal = Refusal::notRegular;
        return opened;
    }

    // Backup semantics open a folder too, so that it is told apart here, not by a failure.
    const auto handle = CreateFileW (path.toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

    if (handle == noHandle)
    {
        const auto error = GetLastError();
        opened.refusal = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Refusal::missing : Refusal::unreadable;
        opened.systemReason = juce::String (error == ERROR_ACCESS_DENIED ? std::strerror (EACCES)
                                            : opened.refusal == Refusal::missing ? std::strerror (ENOENT)
                                            : "the system refused to open it");
        return opened;
    }

    BY_HANDLE_FILE_INFORMATION info {};
    const auto isDisk = GetFileType (handle) == FILE_TYPE_DISK;
    const auto isFolder = isDisk && GetFileInformationByHandle (handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

    if (! isDisk || isFolder)
    {
        CloseHandle (handle);
        opened.refusal = isFolder ? Refusal::folder : Refusal::notRegular;
        return opened;
    }
   #else
    // Without waiting: a pipe opened for reading would wait for a writer, some devices for ever.
    const auto handle = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (handle == noHandle)
    {
        const auto error = errno;
        opened.refusal = error == ENOENT ? Refusal::missing : error == EISDIR ? Refusal::folder : Refusal::unreadable;
        opened.systemReason = juce::String (std::strerror (error));
        return opened;
    }

    struct stat info {};

    if (fstat (handle, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (handle);
        opened.refusal = S_ISDIR (info.st_mode) ? Refusal::folder : Refusal::notRegular;
        return opened;
    }

    // A regular file: read as files are, waiting for the disk as it should.
    fcntl (handle, F_SETFL, fcntl (handle, F_GETFL) & ~O_NONBLOCK);
   #endif

    opened.refusal = Refusal::none;
    opened.stream = std::make_unique<OpenedFileStream> (handle);
    return opened;
}
