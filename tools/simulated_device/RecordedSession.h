// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** One device's side of an update as pelloran-cli's --log transcript recorded it: each
    message the program sent, with what the device sent back after it and how long after.
    Read from the transcript's text in standard C++ alone. */
struct RecordedSession
{
    using Bytes = std::vector<std::uint8_t>;

    enum class Kind { handshake, start, data, end, other };

    /** A message the program sent. A shortened one (a data packet, unless --log-bytes)
        keeps its first bytes, its length and, for a data packet, its index byte and
        checksum. */
    struct Sent
    {
        Kind kind = Kind::other;
        Bytes bytes;
        bool whole = true;
        std::size_t size = 0;
        std::optional<std::uint8_t> indexByte, checksum;
        int line = 0; // in the file, from 1
    };

    struct Reply
    {
        Bytes bytes;
        double afterMs = 0.0; // after the message it answered was sent
    };

    struct Exchange
    {
        Sent sent;
        std::vector<Reply> replies;
    };

    std::string runId;
    std::string versionLine;
    std::string portName;        // the output's name, as the program presented it
    std::string imageSha256;
    std::string resultLine;      // empty where the transcript stops before the run's result
    std::optional<int> exitCode;
    std::string cause;           // the failure's cause ("device-gone"...); empty for success
    std::vector<Exchange> exchanges;

    /** The run ended with the device gone: its port goes away after the last message. */
    bool deviceWentAway() const { return cause == "device-gone"; }
    /** The transcript stops before the run's result line (a run cut short). */
    bool cutShort() const { return ! exitCode.has_value(); }
    /** The name the handshake reply gives, empty where there is none. */
    std::string deviceName() const;

    /** What it is, in words: "data packet, index byte 3, checksum 0x5a, 520 bytes". */
    static std::string describe (const Sent& message);
    /** A message kind by name: "handshake", "start", "data", "end" or "other". */
    static const char* kindName (Kind kind) noexcept;
    static Sent sentFrom (const Bytes& bytes);
};

/** Which of the transcript's runs to take: the last one with a message sent, unless a run
    is named; the device at an output where the run updated several (--all). */
struct RecordingChoice
{
    std::string runId;
    std::optional<int> output;
};

struct RecordingRead
{
    /** What the error or the note says, for a front end that words it itself (the page,
        in its languages): its kind, and the figures the sentence names after the source,
        in its order. */
    enum class Reason
    {
        none, notAFile, unreadable, noLines, olderFormat, nothingSent, startMissing, noSuchRun, otherFormat,
        severalDevices, noSuchOutput, sentWithoutBytes, runSentNothing, cutShort, lastLineCut
    };

    std::optional<RecordedSession> session;
    std::string error; // why it cannot be replayed, a sentence; empty when read
    std::string note;  // what a reader should know though it was read (cut short), a sentence
    Reason reason = Reason::none;
    std::vector<std::string> figures;

    /** The reason's name: "older-format", "cut-short"...; "" for none. */
    static const char* reasonName (Reason reason);
};

/** Reads a transcript. `source` names it in the sentences (a file's path). */
RecordingRead readRecording (const std::string& text, const std::string& source, const RecordingChoice& choice = {});

/** Reads a transcript file; anything but a regular file (a FIFO, a folder) is refused at
    once, unread. */
RecordingRead readRecordingFile (const std::string& path, const RecordingChoice& choice = {});
