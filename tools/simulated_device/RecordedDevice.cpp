// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordedDevice.h"

#include <algorithm>
#include <cstdlib>

RecordedDevice::RecordedDevice (RecordedSession s, double replaySpeed, std::function<void (const std::string&)> t)
    : recording (std::move (s)), speed (replaySpeed), tell (std::move (t))
{
}

std::optional<double> RecordedDevice::speedFrom (const std::string& text)
{
    if (text == "max")
        return 0.0;

    char* end = nullptr;
    const auto value = std::strtod (text.c_str(), &end);

    if (text.empty() || end != text.c_str() + text.size() || ! (value > 0.0) || value > 1e6)
        return std::nullopt;

    return value;
}

std::string RecordedDevice::summary() const
{
    std::string text = "replaying run " + recording.runId + " (" + recording.versionLine + "): port \"" + recording.portName + "\", "
                     + std::to_string (recording.exchanges.size()) + " messages from the program, image SHA-256 "
                     + (recording.imageSha256.empty() ? std::string ("unknown") : recording.imageSha256) + ", recorded ";
    return text + (recording.cutShort() ? std::string ("with no result (cut short)") : "\"" + recording.resultLine + "\"");
}

std::string RecordedDevice::differs (const RecordedSession::Sent& expected, const RecordedSession::Sent& received) const
{
    if (expected.kind != received.kind)
        return "another message";

    if (expected.kind == RecordedSession::Kind::data)
    {
        if (expected.indexByte != received.indexByte) return "another index byte";
        if (expected.size != received.size)           return "another length";
        if (expected.checksum.has_value() && expected.checksum != received.checksum) return "another checksum";
        return {};
    }

    // The handshake, the start and the end are compared whole.
    if (! expected.whole)
        return received.size == expected.size && std::equal (expected.bytes.begin(), expected.bytes.end(), received.bytes.begin())
                   ? std::string() : "other bytes";

    return expected.bytes == received.bytes ? std::string() : "other bytes";
}

RecordedDevice::Answer RecordedDevice::receive (const std::uint8_t* bytes, std::size_t size)
{
    if (! parted.empty())
        return {}; // it stopped where the program parted from the recording

    const auto received = RecordedSession::sentFrom (Bytes (bytes, bytes + size));
    const auto number = std::to_string (next + 1);

    if (next >= recording.exchanges.size())
    {
        parts = Parting { next + 1, {}, std::nullopt, received };
        parted = "replay: message " + number + " parts from the recording: the recording ends after message "
               + std::to_string (recording.exchanges.size()) + ", received " + RecordedSession::describe (received);
    }
    else if (const auto& expected = recording.exchanges[next].sent; ! differs (expected, received).empty())
    {
        parts = Parting { next + 1, differs (expected, received), expected, received };
        parted = "replay: message " + number + " parts from the recording (" + parts->why + "): expected "
               + RecordedSession::describe (expected) + " (line " + std::to_string (expected.line) + "), received "
               + RecordedSession::describe (received);
    }

    if (! parted.empty())
    {
        if (tell) tell (parted);
        return {};
    }

    Answer answer;

    for (const auto& reply : recording.exchanges[next].replies)
        answer.replies.push_back ({ reply.bytes, speed > 0.0 ? reply.afterMs / speed : 0.0 });

    ++next;

    if (next == recording.exchanges.size())
    {
        answer.goesAway = recording.deviceWentAway();

        if (tell)
            tell ("replay: all " + std::to_string (next) + " messages as recorded"
                  + (answer.goesAway ? std::string (", and the device goes away as it did") : std::string()));
    }

    return answer;
}
