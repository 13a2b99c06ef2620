// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordedSession.h"

#include <functional>
#include <string>

/** A device that plays a recorded session: each message the program sends is held
    against the next one the recording has, and answered as the recording was: its
    replies with their bytes, each after its recorded delay (divided by a speed), nothing
    where the device was silent, the port gone where it went away. The handshake, start
    and end messages must be the same bytes; data packets the same index byte, checksum
    and length (the same image sends the same packets).

    Where the program sends what the recording did not, the device tells where the two
    part (the message's number, what was expected and what came) and answers nothing more.
    Not thread-safe: its owner serialises the calls. */
class RecordedDevice
{
public:
    using Bytes = RecordedSession::Bytes;

    struct Reply
    {
        Bytes bytes;
        double delayMs = 0.0;
    };

    struct Answer
    {
        std::vector<Reply> replies;
        bool goesAway = false; // the device leaves once this message has reached it
    };

    /** `speed`: recorded delays divided by it; 0 or less sends every reply at once. `tell`
        gets each sentence the device says: where it parts from the recording, and that it
        played the whole recording. */
    RecordedDevice (RecordedSession session, double speed, std::function<void (const std::string&)> tell = {});

    Answer receive (const std::uint8_t* bytes, std::size_t size);

    const RecordedSession& session() const noexcept { return recording; }
    /** How many messages matched so far. */
    std::size_t matched() const noexcept { return next; }
    /** Where the program parted from the recording, a sentence; empty while they agree. */
    const std::string& mismatch() const noexcept { return parted; }

    /** Where they parted, in parts, for a front end that words it itself. */
    struct Parting
    {
        std::size_t message = 0;                          // from 1
        std::string why;                                  // "another checksum"...; "" past the recording's end
        std::optional<RecordedSession::Sent> expected;    // none past the recording's end
        RecordedSession::Sent received;
    };

    const std::optional<Parting>& parting() const noexcept { return parts; }

    /** What it plays, in one sentence: the run, the port, the messages, the image, the result. */
    std::string summary() const;

    /** "max" (no delays) or a number above 0; none for anything else. */
    static std::optional<double> speedFrom (const std::string& text);

private:
    std::string differs (const RecordedSession::Sent& expected, const RecordedSession::Sent& received) const;

    RecordedSession recording;
    double speed;
    std::function<void (const std::string&)> tell;
    std::size_t next = 0;
    std::string parted;
    std::optional<Parting> parts;
};
