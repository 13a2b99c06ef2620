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
 #include <unistd.h>
#endif

namespace
{
int openForAppending (const juce::File& file)
{
   #ifdef _WIN32
    return _wopen (file.getFullPathName().toWideCharPointer(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
   #else
    return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
   #endif
}

/** The whole buffer in one write where the system takes it so (it does for a file); a
    write cut short goes on from where it stopped. False, with errno set, on an error. */
bool writeAll (int fd, const char* bytes, size_t size)
{
    while (size > 0)
    {
       #ifdef _WIN32
        const auto written = _write (fd, bytes, (unsigned int) size);
       #else
        const auto written = ::write (fd, bytes, size);
       #endif

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            if (written == 0)
                errno = ENOSPC;

            return false;
        }

        bytes += written;
        size -= (size_t) written;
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
        fd = openForAppending (file);

        if (fd < 0)
            whyNotOpened = "cannot open the log file " + file.getFullPathName() + ": " + systemErrorText (errno);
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
    // The engine writes each data packet's bytes after its own line; the transcript has the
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
    if (out.getDataSize() == 0 || writeAll (fd, static_cast<const char*> (out.getData()), out.getDataSize()))
        return;

    whyNotWritten = "cannot write the log file " + file.getFullPathName() + ": " + systemErrorText (errno)
                  + "; the transcript is incomplete";

    if (onFailure)
        onFailure (whyNotWritten);
}
