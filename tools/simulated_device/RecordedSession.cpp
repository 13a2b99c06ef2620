// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordedSession.h"

#include "core/SysexCodec.h"
#include "core/TranscriptFormat.h"
#include "core/WireFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
namespace words = transcript_format;

bool startsWith (const std::string& text, const char* prefix)
{
    return text.rfind (prefix, 0) == 0;
}

std::string hexByte (std::uint8_t byte)
{
    char text[3];
    std::snprintf (text, sizeof text, "%02x", byte);
    return text;
}

/** Days from 1970-01-01 to a civil date (proleptic Gregorian). */
long long daysFromCivil (long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = (unsigned) (y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? (unsigned) -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long) doe - 719468;
}

/** A line's time, "2027-01-03T13:29:18.063Z" or "...063+01:00", in milliseconds since
    1970 (UTC); none where it is not one. */
std::optional<double> timeOf (const std::string& stamp)
{
    int year, month, day, hour, minute, second, millisecond, consumed = 0;

    if (std::sscanf (stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%n", &year, &month, &day, &hour, &minute, &second,
                     &millisecond, &consumed) != 7)
        return std::nullopt;

    const auto zone = stamp.substr ((std::size_t) consumed);
    int offsetMinutes = 0;

    if (zone != "Z")
    {
        int h = 0, m = 0;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || std::sscanf (zone.c_str() + 1, "%2d:%2d", &h, &m) != 2)
            return std::nullopt;
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (h * 60 + m);
    }

    const auto days = daysFromCivil (year, (unsigned) month, (unsigned) day);
    const auto seconds = ((days * 24 + hour) * 60 + minute) * 60 + second - offsetMinutes * 60;
    return (double) seconds * 1000.0 + millisecond;
}

/** Hexadecimal byte pairs separated by spaces, up to the first thing that is not one. */
RecordedSession::Bytes bytesFrom (const std::string& text, std::size_t& position)
{
    RecordedSession::Bytes bytes;

    while (position + 2 <= text.size() && std::isxdigit ((unsigned char) text[position]) && std::isxdigit ((unsigned char) text[position + 1])
           && (position + 2 == text.size() || text[position + 2] == ' '))
    {
        bytes.push_back ((std::uint8_t) std::stoi (text.substr (position, 2), nullptr, 16));
        position += 2;

        if (position < text.size() && text[position] == ' ' && position + 1 < text.size() && text[position + 1] != ' ')
            ++position; // one space between bytes; two before the words
    }

    return bytes;
}

/** A sent line's text after "sent     ": the bytes whole, or shortened with their length
    and a data packet's checksum in its words. */
std::optional<RecordedSession::Sent> sentFromLine (const std::string& text)
{
    std::size_t position = 0;
    auto bytes = bytesFrom (text, position);

    if (bytes.empty())
        return std::nullopt;

    const auto cut = text.find (words::shortened);

    if (cut == std::string::npos)
        return RecordedSession::sentFrom (bytes);

    RecordedSession::Sent sent = RecordedSession::sentFrom (bytes);
    sent.whole = false;
    sent.size = (std::size_t) std::strtoul (text.c_str() + cut + std::string (words::shortened).size(), nullptr, 10);
    sent.checksum.reset();

    if (const auto at = text.find (words::checksumWord); at != std::string::npos)
        sent.checksum = (std::uint8_t) std::strtoul (text.c_str() + at + std::string (words::checksumWord).size(), nullptr, 16);

    return sent;
}

struct Line
{
    int number = 0;
    double at = 0.0;
    std::string run;
    std::optional<int> output;
    std::string text;
};

/** "STAMP  run ID  [output N] text"; none for a line of another shape (a line cut in
    half, a line of format 1). */
std::optional<Line> lineFrom (const std::string& raw, int number)
{
    const auto gap = raw.find ("  ");

    if (gap == std::string::npos)
        return std::nullopt;

    const auto at = timeOf (raw.substr (0, gap));
    auto rest = raw.substr (gap + 2);

    if (! at.has_value() || ! startsWith (rest, words::runWord))
        return std::nullopt;

    const auto idEnd = rest.find ("  ");

    if (idEnd == std::string::npos)
        return std::nullopt;

    Line line { number, *at, rest.substr (std::string (words::runWord).size(), idEnd - std::string (words::runWord).size()), {}, rest.substr (idEnd + 2) };

    if (startsWith (line.text, words::devicePrefix))
    {
        const auto close = line.text.find ("] ");

        if (close == std::string::npos)
            return std::nullopt;

        line.output = std::atoi (line.text.c_str() + std::string (words::devicePrefix).size());
        line.text = line.text.substr (close + 2);
    }

    return line;
}

std::string between (const std::string& text, const std::string& after, const std::string& before)
{
    const auto start = text.find (after);

    if (start == std::string::npos)
        return {};

    const auto from = start + after.size();
    const auto end = before.empty() ? std::string::npos : text.find (before, from);
    return text.substr (from, end == std::string::npos ? std::string::npos : end - from);
}

void readResult (RecordedSession& session, const std::string& text)
{
    session.resultLine = text;
    session.exitCode = std::atoi (text.c_str() + std::string (words::result).size());
    const auto close = text.find (')');

    if (close != std::string::npos && text.compare (close + 1, std::string (words::causeWord).size(), words::causeWord) == 0)
    {
        const auto from = close + 1 + std::string (words::causeWord).size();
        session.cause = text.substr (from, text.find (':', from) - from);
    }
}

using Reason = RecordingRead::Reason;

/** Names what the sentence about to be written says (a refusal, or a note on what was read). */
void explain (RecordingRead& read, Reason reason, std::vector<std::string> figures = {})
{
    read.reason = reason;
    read.figures = std::move (figures);
}

std::string joined (const std::vector<int>& numbers)
{
    std::string text;

    for (auto n : numbers)
        text += (text.empty() ? "" : ", ") + std::to_string (n);

    return text;
}
} // namespace

const char* RecordingRead::reasonName (Reason reason)
{
    switch (reason)
    {
        case Reason::none:             return "";
        case Reason::notAFile:         return "not-a-file";
        case Reason::unreadable:       return "unreadable";
        case Reason::noLines:          return "no-lines";
        case Reason::olderFormat:      return "older-format";
        case Reason::nothingSent:      return "nothing-sent";
        case Reason::startMissing:     return "start-missing";
        case Reason::noSuchRun:        return "no-such-run";
        case Reason::otherFormat:      return "other-format";
        case Reason::severalDevices:   return "several-devices";
        case Reason::noSuchOutput:     return "no-such-output";
        case Reason::sentWithoutBytes: return "sent-without-bytes";
        case Reason::runSentNothing:   return "run-sent-nothing";
        case Reason::cutShort:         return "cut-short";
        case Reason::lastLineCut:      return "last-line-cut";
    }

    return "";
}

RecordedSession::Sent RecordedSession::sentFrom (const Bytes& bytes)
{
    Sent sent;
    sent.bytes = bytes;
    sent.size = bytes.size();

    if (bytes.size() >= 5 && bytes[0] == wire::sysexStart && bytes[1] == wire::universalNonRealTime && bytes[2] == wire::deviceId)
    {
        switch (bytes[3])
        {
            case wire::opHandshake: sent.kind = Kind::handshake; break;
            case wire::opStart:     sent.kind = Kind::start; break;
            case wire::opData:      sent.kind = Kind::data; break;
            case wire::opEnd:       sent.kind = Kind::end; break;
            default:                break;
        }
    }

    if (sent.kind == Kind::data)
    {
        sent.indexByte = bytes[4];

        if (const auto marks = sysex::dataPacketMarks ({ bytes.data(), bytes.size() }))
            sent.checksum = marks->checksum;
    }

    return sent;
}

const char* RecordedSession::kindName (Kind kind) noexcept
{
    switch (kind)
    {
        case Kind::handshake: return "handshake";
        case Kind::start:     return "start";
        case Kind::data:      return "data";
        case Kind::end:       return "end";
        case Kind::other:     return "other";
    }

    return "other";
}

std::string RecordedSession::describe (const Sent& message)
{
    switch (message.kind)
    {
        case Kind::data:
        {
            std::string text = "data packet, index byte " + (message.indexByte ? std::to_string (*message.indexByte) : std::string ("?"));

            if (message.checksum.has_value())
                text += ", checksum 0x" + hexByte (*message.checksum);

            return text + ", " + std::to_string (message.size) + " bytes";
        }

        case Kind::handshake: case Kind::start: case Kind::end: case Kind::other:
        {
            std::string text = message.kind == Kind::handshake ? "handshake request "
                             : message.kind == Kind::start     ? "start "
                             : message.kind == Kind::end       ? "end " : "";

            for (std::size_t i = 0; i < message.bytes.size(); ++i)
                text += (i == 0 ? "" : " ") + hexByte (message.bytes[i]);

            return text + (message.whole ? "" : " ... (" + std::to_string (message.size) + " bytes)");
        }
    }

    return {};
}

std::string RecordedSession::deviceName() const
{
    for (const auto& exchange : exchanges)
        for (const auto& reply : exchange.replies)
            if (const auto parsed = sysex::parseHandshakeReply ({ reply.bytes.data(), reply.bytes.size() }))
                return parsed->name;

    return {};
}

RecordingRead readRecording (const std::string& text, const std::string& source, const RecordingChoice& choice)
{
    RecordingRead read;
    std::istringstream in (text);
    std::string raw;
    int number = 0, unreadable = 0, lastUnreadable = 0;
    std::vector<Line> lines;
    std::map<std::string, std::string> versions; // each run's version line
    std::vector<std::string> runOrder;

    // A last line without its end was cut in half (a copy stopped short): left out.
    const auto lastLineWhole = text.empty() || text.back() == '\n';
    const auto lineCount = (int) std::count (text.begin(), text.end(), '\n') + (lastLineWhole ? 0 : 1);

    while (std::getline (in, raw))
    {
        ++number;

        if (! lastLineWhole && number == lineCount)
        {
            ++unreadable;
            lastUnreadable = number;
            break;
        }

        if (! raw.empty() && raw.back() == '\r')
            raw.pop_back();

        if (raw.empty())
            continue;

        auto line = lineFrom (raw, number);

        if (! line.has_value())
        {
            ++unreadable;
            lastUnreadable = number;
            continue;
        }

        if (line->text.find (words::versionWords) != std::string::npos && ! line->output.has_value() && versions.count (line->run) == 0)
        {
            versions[line->run] = line->text;
            runOrder.push_back (line->run);
        }

        lines.push_back (std::move (*line));
    }

    if (lines.empty())
    {
        explain (read, unreadable > 0 ? Reason::olderFormat : Reason::noLines,
                unreadable > 0 ? std::vector<std::string> { std::to_string (words::version) } : std::vector<std::string> {});
        read.error = source + (unreadable > 0 ? " is not a transcript this version replays: it has no line of transcript format "
                                                    + std::to_string (words::version) + " (a transcript of an older pelloran-cli has no run tags; record it again with this one)"
                                              : " holds no transcript lines");
        return read;
    }

    // The run: the one asked for, else the last with a message sent.
    std::string run = choice.runId;

    if (run.empty())
    {
        for (auto it = runOrder.rbegin(); it != runOrder.rend() && run.empty(); ++it)
            for (const auto& line : lines)
                if (line.run == *it && startsWith (line.text, words::sent)) { run = *it; break; }

        // A run that sent messages but lost its first lines is refused for that, below.
        for (auto it = lines.rbegin(); it != lines.rend() && run.empty(); ++it)
            if (startsWith (it->text, words::sent))
                run = it->run;

        if (run.empty())
        {
            explain (read, Reason::nothingSent);
            read.error = source + " holds no message sent to a device: no update reached one";
            return read;
        }
    }

    if (versions.count (run) == 0)
    {
        bool known = false;
        for (const auto& line : lines)
            known = known || line.run == run;

        explain (read, known ? Reason::startMissing : Reason::noSuchRun, { run });
        read.error = known ? source + ": run " + run + " has no version line: its start is missing"
                           : source + " holds no run " + run;
        return read;
    }

    const auto& version = versions[run];
    const auto format = std::atoi (version.c_str() + version.find (words::versionWords) + std::string (words::versionWords).size());

    if (format != words::version)
    {
        explain (read, Reason::otherFormat, { run, std::to_string (format), std::to_string (words::version) });
        read.error = source + ": run " + run + " is in transcript format " + std::to_string (format) + " (\"" + version
                   + "\"); this version replays format " + std::to_string (words::version);
        return read;
    }

    // The device: the one asked for, else the only one.
    std::vector<int> outputs;

    for (const auto& line : lines)
        if (line.run == run && line.output.has_value() && std::find (outputs.begin(), outputs.end(), *line.output) == outputs.end())
            outputs.push_back (*line.output);

    std::optional<int> output = choice.output;

    if (! output.has_value() && outputs.size() > 1)
    {
        explain (read, Reason::severalDevices, { run, std::to_string (outputs.size()), joined (outputs) });
        read.error = source + ": run " + run + " updated " + std::to_string (outputs.size()) + " devices (outputs "
                   + joined (outputs) + "); choose one to replay";
        return read;
    }

    if (! output.has_value() && outputs.size() == 1)
        output = outputs[0];

    if (output.has_value() && std::find (outputs.begin(), outputs.end(), *output) == outputs.end())
    {
        explain (read, Reason::noSuchOutput, { run, std::to_string (*output), joined (outputs) });
        read.error = source + ": run " + run + " has no lines of output " + std::to_string (*output)
                   + (outputs.empty() ? std::string() : " (it has outputs " + joined (outputs) + ")");
        return read;
    }

    RecordedSession session;
    session.runId = run;
    session.versionLine = version;
    double sentAt = 0.0;
    bool deviceResult = false;

    for (const auto& line : lines)
    {
        if (line.run != run || (line.output.has_value() && line.output != output))
            continue;

        const auto& t = line.text;

        if (startsWith (t, words::sent))
        {
            auto sent = sentFromLine (t.substr (std::string (words::sent).size()));

            if (! sent.has_value())
            {
                explain (read, Reason::sentWithoutBytes, { std::to_string (line.number) });
                read.error = source + " line " + std::to_string (line.number) + ": a message sent without its bytes";
                return read;
            }

            sent->line = line.number;
            session.exchanges.push_back ({ std::move (*sent), {} });
            sentAt = line.at;
        }
        else if (startsWith (t, words::received))
        {
            std::size_t position = std::string (words::received).size();
            auto bytes = bytesFrom (t, position);

            if (! session.exchanges.empty() && ! bytes.empty())
                session.exchanges.back().replies.push_back ({ std::move (bytes), std::max (0.0, line.at - sentAt) });
        }
        else if (startsWith (t, words::openedOutput) && session.portName.empty())
        {
            session.portName = between (t, words::openedOutput, "\"");
        }
        else if (startsWith (t, words::image))
        {
            session.imageSha256 = between (t, "SHA-256 ", ",");
        }
        else if (startsWith (t, words::result) && (line.output.has_value() || ! deviceResult))
        {
            // The device's own result, not the summary of several after it.
            readResult (session, t);
            deviceResult = deviceResult || line.output.has_value();
        }
    }

    if (session.exchanges.empty())
    {
        explain (read, Reason::runSentNothing, { run });
        read.error = source + ": run " + run + " sent no message to the device";
        return read;
    }

    if (session.cutShort())
    {
        explain (read, Reason::cutShort, { run, std::to_string (lines.back().number), std::to_string (session.exchanges.size()) });
        read.note = source + ": run " + run + " stops before its result (the transcript was cut short after line "
                  + std::to_string (lines.back().number) + "); replayed up to its message " + std::to_string (session.exchanges.size());
    }
    else if (unreadable > 0 && lastUnreadable == number)
    {
        explain (read, Reason::lastLineCut);
        read.note = source + ": its last line is cut short and was left out";
    }

    read.session = std::move (session);
    return read;
}

RecordingRead readRecordingFile (const std::string& path, const RecordingChoice& choice)
{
    RecordingRead read;
    std::error_code problem;
    const auto status = std::filesystem::status (path, problem);

    if (problem)
    {
        read.reason = RecordingRead::Reason::unreadable;
        read.error = "cannot read the transcript " + path + ": " + problem.message();
        return read;
    }

    if (! std::filesystem::is_regular_file (status))
    {
        read.reason = RecordingRead::Reason::notAFile;
        read.error = "the transcript " + path + " is not a regular file";
        return read;
    }

    std::ifstream file (path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();

    if (! file.good() && ! file.eof())
    {
        read.reason = RecordingRead::Reason::unreadable;
        read.error = "cannot read the transcript " + path;
        return read;
    }

    return readRecording (text.str(), path, choice);
}
