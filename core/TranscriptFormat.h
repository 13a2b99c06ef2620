// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/** The words of pelloran-cli's --log transcript that a reader goes by: what writes the
    lines and what replays them spell them from here. A line is its time, two spaces,
    the run's tag, two spaces, the device's tag where one was chosen, and the text:

        2027-01-03T13:29:18.063+01:00  run 3f9c2a  [output 0] sent     f0 7e 48 01 f7  (handshake request)

    Each run starts with its version line. Format 1 (no run tags, no version line, a
    data packet without its checksum) is the one before. */
namespace transcript_format
{
constexpr int version = 2;

/** "run 3f9c2a", then the text. */
constexpr const char* runWord = "run ";
/** The first line of a run: "pelloran-cli 1.2.0, transcript format 2". */
constexpr const char* versionWords = ", transcript format ";
/** "[output 0] " before the text of a chosen device's lines. */
constexpr const char* devicePrefix = "[output ";

constexpr const char* sent     = "sent     ";
constexpr const char* received = "received ";
constexpr const char* retry    = "retry after ";
constexpr const char* openedOutput = "opened output \"";
constexpr const char* image    = "image: ";
constexpr const char* result   = "result: exit ";
/** In the result line, before the failure's cause: "result: exit 5 (update error), cause device-gone: ...". */
constexpr const char* causeWord = ", cause ";
/** In a shortened message: its first bytes, this, its length. */
constexpr const char* shortened = " \xe2\x80\xa6 ";
/** In a data packet's words: ", checksum 0x5a". */
constexpr const char* checksumWord = ", checksum 0x";
} // namespace transcript_format
