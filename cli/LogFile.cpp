// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/LogFile.h"

#include "cli/FileKind.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#ifdef _WIN32
 #include <io.h>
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

/** A line of the framework's log that is a message's bytes in hexadecimal, e.g. "f0 7e 48 f7". */
bool isHexBytes (const juce::String& line)
{
    return line.length() >= 5 && line.containsOnly ("0123456789abcdef ") && line[2] == ' ';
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

    if (fd >= 0)
    {
       #ifdef _WIN32
        _commit (fd);
        _close (fd);
       #else
        ::fsync (fd); // on the disk, not only in the system's cache, once the run is over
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
    if (! fullBytes && isHexBytes (message))
        return;

    note (message);
}

void LogFile::note (const juce::String& line)
{
    writeLine (juce::Time::getCurrentTime().toISO8601 (true) + "  " + line + "\n");
}

void LogFile::writeLine (const juce::String& line)
{
    const juce::ScopedLock sl (lock);

    if (fd < 0 || whyNotWritten.isNotEmpty())
        return; // after a failed write nothing more: a line further on would hide the gap

    // Written, not synced: a line the system has taken outlives this process, so a crash
    // keeps every line written before the next message went out.
    const auto utf8 = line.toRawUTF8();

    if (writeAll (fd, utf8, std::strlen (utf8)))
        return;

    whyNotWritten = "cannot write the log file " + file.getFullPathName() + ": " + systemErrorText (errno)
                  + "; the transcript is incomplete";

    if (onFailure)
        onFailure (whyNotWritten);
}
