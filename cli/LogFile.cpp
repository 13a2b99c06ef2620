// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/LogFile.h"

#include "cli/FileKind.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#ifdef _WIN32
 #include <io.h>
 #include <sys/stat.h>
#else
 #include <poll.h>
 #include <sys/stat.h>
 #include <sys/sysmacros.h>
 #include <unistd.h>
#endif

namespace
{
#ifdef _WIN32
int openForAppending (const juce::File& file, juce::String& whyNot)
{
    // Windows' pipes and devices have paths of their own (\\.\pipe\..., NUL, COM1): none
    // is a log's place, and none is opened, so that none can be waited on.
    if (const auto why = whyNotARegularFile (file); why.isNotEmpty())
    {
        whyNot = why;
        return -1;
    }

    const auto fd = _wopen (file.getFullPathName().toWideCharPointer(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);

    if (fd < 0)
        whyNot = systemErrorText (errno);

    return fd;
}
#else
/** Character devices a log may go to: a terminal (also as /dev/stdout or /dev/stderr),
    and the system's null and full devices; any other (a serial or MIDI port, memory) is
    never written by a transcript. */
bool isStreamDevice (int fd, const struct stat& info)
{
    const auto null = makedev (1, 3), full = makedev (1, 7);
    return isatty (fd) != 0 || info.st_rdev == null || info.st_rdev == full;
}

/** Opened without waiting: a pipe with nobody reading it is refused at once (ENXIO), as
    is anything but a file, a pipe with its reader, a terminal, /dev/null and /dev/full.
    The descriptor stays non-blocking, so that a reader that stops reading is noticed
    (writeWholeLines) rather than waited on for ever. */
int openForAppending (const juce::File& file, juce::String& whyNot)
{
    const auto path = file.getFullPathName();
    const auto fd = ::open (path.toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);

    if (fd < 0)
    {
        const auto why = errno;
        struct stat info {};
        const auto kind = stat (path.toRawUTF8(), &info) == 0 ? info.st_mode & S_IFMT : 0;
        whyNot = why == ENXIO && kind == S_IFIFO  ? juce::String ("it is a pipe that nobody reads; start its reader first")
               : why == ENXIO && kind == S_IFSOCK ? juce::String ("it is a socket; a log goes to a file, a pipe or a terminal")
                                                  : systemErrorText (why);
        return -1;
    }

    struct stat info {};
    fstat (fd, &info);

    if (S_ISREG (info.st_mode) || S_ISFIFO (info.st_mode) || (S_ISCHR (info.st_mode) && isStreamDevice (fd, info)))
        return fd;

    ::close (fd);
    whyNot = S_ISDIR (info.st_mode) ? juce::String ("it is a folder")
                                    : juce::String ("it is a device; a log goes to a file, a pipe or a terminal");
    return -1;
}
#endif

constexpr int mostWaitForReaderMs = 2000;

/** Waits a little for room in a pipe whose reader is slow; false, with ETIMEDOUT, when
    the reader has taken nothing meanwhile: a flash never waits on its log. */
bool waitForRoom (int fd)
{
   #ifdef _WIN32
    juce::ignoreUnused (fd);
    return false;
   #else
    pollfd one { fd, POLLOUT, 0 };
    int ready;

    do
        ready = ::poll (&one, 1, mostWaitForReaderMs);
    while (ready < 0 && errno == EINTR);

    if (ready == 0)
        errno = ETIMEDOUT;

    return ready > 0; // room, or the reader gone: the next write tells which
   #endif
}

/** Where a write stopped within a line, takes the line's part back out of a file, so that
    the file ends with a whole line; only where nothing was written after it meanwhile. */
void cutBackTo (int fd, size_t partial)
{
   #ifdef _WIN32
    const auto end = _lseeki64 (fd, 0, SEEK_CUR); // with _O_APPEND: the end of our own write

    if (end == _filelengthi64 (fd) && end >= (juce::int64) partial)
        _chsize_s (fd, end - (juce::int64) partial);
   #else
    struct stat info {};
    const auto end = ::lseek (fd, 0, SEEK_CUR); // with O_APPEND: the end of our own write

    if (fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && end == info.st_size && end >= (off_t) partial)
    {
        const auto cut = ::ftruncate (fd, end - (off_t) partial);
        juce::ignoreUnused (cut); // failing, it leaves what a failing write would have left
    }
   #endif
}

/** Whole lines, in one write where the system takes them so (it does for a file); a write
    cut short goes on from where it stopped. Where the rest cannot be written (a full
    disk, a reader gone), the line cut short is taken back: lines are whole or absent.
    False, with errno set, on an error. */
bool writeWholeLines (int fd, const char* bytes, size_t size)
{
    size_t done = 0, lineStart = 0;

    while (done < size)
    {
       #ifdef _WIN32
        const auto written = _write (fd, bytes + done, (unsigned int) (size - done));
       #else
        const auto written = ::write (fd, bytes + done, size - done);
       #endif

        if (written < 0 && errno == EINTR)
            continue;

        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitForRoom (fd))
            continue;

        if (written <= 0)
        {
            const auto why = written == 0 ? ENOSPC : errno;

            if (done > lineStart)
                cutBackTo (fd, done - lineStart);

            errno = why;
            return false;
        }

        for (auto i = done; i < done + (size_t) written; ++i)
            if (bytes[i] == '\n')
                lineStart = i + 1;

        done += (size_t) written;
    }

    return true;
}

/** A line of the framework's log that is a SysEx message's bytes in hexadecimal, e.g.
    "f0 7e 48 f7"; told by its ends, as a packet's line is long. */
bool isSysExBytes (const juce::String& line)
{
    return line.startsWith ("f0 ") && line.endsWith (" f7");
}
} // namespace

Transcript& Transcript::none()
{
    struct Nothing : Transcript
    {
        void note (const juce::String&) override {}
        bool keepsLines() const noexcept override { return false; }
    };

    static Nothing nothing;
    return nothing;
}

LogFile::LogFile (const juce::File& f, bool bytes, std::function<void (const juce::String&)> failed)
    : file (f), fullBytes (bytes), onFailure (std::move (failed)), previous (juce::Logger::getCurrentLogger())
{
    if (file != juce::File())
    {
        juce::String why;
        fd = openForAppending (file, why);

        if (fd < 0)
            whyNotOpened = "cannot open the log file " + file.getFullPathName() + ": " + why;
    }

    juce::Logger::setCurrentLogger (this);
}

LogFile::~LogFile()
{
    juce::Logger::setCurrentLogger (previous);
    add ({}, true);

    if (fd >= 0 && whyNotWritten.isEmpty())
        writeHeld (true);

    if (fd >= 0)
    {
       #ifdef _WIN32
        _commit (fd);
        _close (fd);
       #else
        ::fdatasync (fd); // on the disk, not only in the system's cache, once the run is over
        ::close (fd);
       #endif
    }
}

juce::String LogFile::writeError() const
{
    const juce::ScopedLock sl (lock);
    return whyNotWritten;
}

void LogFile::logMessage (const juce::String& message)
{
    // The driver writes each data packet's bytes after its own line; the transcript has the
    // message already, as sent, and keeps the bytes in full only when asked to.
    if (! fullBytes && isSysExBytes (message))
        return;

    if (fd >= 0)
    {
        const juce::ScopedLock sl (lock);
        frameworkLines.add (message);
    }
}

juce::StringArray LogFile::takeFrameworkLines()
{
    const juce::ScopedLock sl (lock);
    juce::StringArray taken;
    taken.swapWith (frameworkLines);
    return taken;
}

void LogFile::note (const juce::String& line)
{
    add (line, true);
}

void LogFile::noteLater (const juce::String& line)
{
    add (line, false);
}

juce::String LogFile::stamp()
{
    const auto now = juce::Time::currentTimeMillis();

    // The local time and offset once a second: the system reads its time-zone file each
    // time it is asked, which a line for every message sent would notice.
    if (now / 1000 != stampSecond)
    {
        stampSecond = now / 1000;
        const auto whole = juce::Time (stampSecond * 1000).toISO8601 (true); // ...T12:34:56.000+01:00
        const auto dot = whole.lastIndexOfChar ('.');
        stampHead = whole.substring (0, dot + 1);
        stampTail = whole.substring (dot + 4);
    }

    return stampHead + juce::String ((int) (now % 1000)).paddedLeft ('0', 3) + stampTail;
}

juce::int64 LogFile::place()
{
    const juce::ScopedLock sl (lock);

    if (fd < 0 || whyNotWritten.isNotEmpty())
        return -1;

    held.push_back (stamp() + "  ");
    return firstHeld + (juce::int64) held.size() - 1;
}

void LogFile::fill (juce::int64 where, const juce::String& line)
{
    const juce::ScopedLock sl (lock);

    if (where >= firstHeld && where < firstHeld + (juce::int64) held.size())
        held[(size_t) (where - firstHeld)] << line << "\n";
}

void LogFile::flush()
{
    add ({}, true);
}

void LogFile::add (const juce::String& line, bool writeNow)
{
    constexpr size_t mostHeld = 256;
    const juce::ScopedLock sl (lock);

    if (fd < 0 || whyNotWritten.isNotEmpty())
        return; // after a failed write nothing more: a line further on would hide the gap

    // Lines no port took (nothing was sent after them) go out as they are, with a line of
    // the program's own: a reply noted meanwhile on an input's thread is not one.
    if (writeNow)
    {
        for (const auto& unclaimed : frameworkLines)
            held.push_back (stamp() + "  " + unclaimed + "\n");

        frameworkLines.clearQuick();
    }

    if (line.isNotEmpty())
        held.push_back (stamp() + "  " + line + "\n");

    if (writeNow || held.size() >= mostHeld)
        writeHeld (false);
}

void LogFile::writeHeld (bool all)
{
    juce::MemoryOutputStream out;
    size_t done = 0;

    for (; done < held.size() && (all || held[done].endsWithChar ('\n')); ++done)
        out << held[done] << (held[done].endsWithChar ('\n') ? "" : "\n");

    held.erase (held.begin(), held.begin() + (std::ptrdiff_t) done);
    firstHeld += (juce::int64) done;

    // Written, not synced: what the system has taken outlives this process.
    if (out.getDataSize() == 0 || writeWholeLines (fd, static_cast<const char*> (out.getData()), out.getDataSize()))
        return;

    const auto why = errno == ETIMEDOUT ? "its reader has taken nothing for " + juce::String (mostWaitForReaderMs / 1000) + " s"
                                        : systemErrorText (errno);
    whyNotWritten = "cannot write the log file " + file.getFullPathName() + ": " + why + "; the transcript is incomplete";

    if (onFailure)
        onFailure (whyNotWritten);
}
