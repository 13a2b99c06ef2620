// SPDX-License-Identifier: GPL-3.0-or-later
// The recorded device of the page's demo mode: a --log transcript read, and the device's
// side of it played back by the same RecordedDevice the other front ends use. The page
// only carries the bytes to it and its replies back, each after the delay it gives.
#include "bindings/ByteRecord.h"
#include "RecordedDevice.h"

#include <emscripten/emscripten.h>

#include <cmath>
#include <string>

namespace
{
using namespace byte_record;

void putSent (const RecordedSession::Sent& sent)
{
    putText (RecordedSession::kindName (sent.kind));
    put8 (sent.whole ? 1 : 0);
    put32 (static_cast<std::uint32_t> (sent.size));
    putBytes (sent.bytes.data(), sent.bytes.size());
    put8 (sent.indexByte.has_value() ? 1 : 0);
    put8 (sent.indexByte.value_or (0));
    put8 (sent.checksum.has_value() ? 1 : 0);
    put8 (sent.checksum.value_or (0));
    put32 (static_cast<std::uint32_t> (sent.line));
}
} // namespace

extern "C"
{
/** The replay speed a text names ("max", or a number above 0), as RecordedDevice takes
    it; -1 for a text that names none. */
EMSCRIPTEN_KEEPALIVE double pelloran_recording_speed (const char* text, std::uint32_t size)
{
    return RecordedDevice::speedFrom (std::string (text, size)).value_or (-1.0);
}

/** Reads a transcript's `size` bytes at `text` (`source`, `sourceSize`: its name in the
    sentences). The record: the reason's name and its figures, the refusal and the note
    (each a sentence or empty); then 0, or 1 and what was read (the port's name, the
    device's, the run, its version line, the image's SHA-256, the result line and cause,
    the number of messages, cut short, the device gone at the end, the summary) and the
    device that plays it at `speed`, which pelloran_recording_delete ends. */
EMSCRIPTEN_KEEPALIVE const std::uint8_t* pelloran_recording_read (const char* text, std::uint32_t size,
                                                                  const char* source, std::uint32_t sourceSize, double speed)
{
    auto read = readRecording (std::string (text, size), std::string (source, sourceSize));

    clear();
    putText (RecordingRead::reasonName (read.reason));
    put32 (static_cast<std::uint32_t> (read.figures.size()));
    for (const auto& figure : read.figures)
        putText (figure);
    putText (read.error);
    putText (read.note);

    if (! read.session.has_value())
    {
        put8 (0);
        return data();
    }

    const auto* device = new RecordedDevice (std::move (*read.session), speed);
    const auto& session = device->session();
    put8 (1);
    putText (session.portName);
    putText (session.deviceName());
    putText (session.runId);
    putText (session.versionLine);
    putText (session.imageSha256);
    putText (session.resultLine);
    putText (session.cause);
    put32 (static_cast<std::uint32_t> (session.exchanges.size()));
    put8 (session.cutShort() ? 1 : 0);
    put8 (session.deviceWentAway() ? 1 : 0);
    putText (device->summary());
    put32 (static_cast<std::uint32_t> (reinterpret_cast<std::uintptr_t> (device)));
    return data();
}

EMSCRIPTEN_KEEPALIVE void pelloran_recording_delete (RecordedDevice* device) { delete device; }

/** One message the page sent reaches the device. The record: its replies (each its bytes
    and its delay in milliseconds), whether the device goes away now, how many messages
    matched so far; then 0, or 1 and where the page parted from the recording (the
    message's number, why, 0 or 1 and the message expected, the message received). */
EMSCRIPTEN_KEEPALIVE const std::uint8_t* pelloran_recording_receive (RecordedDevice* device,
                                                                     const std::uint8_t* bytes, std::uint32_t size)
{
    const auto answer = device->receive (bytes, size);

    clear();
    put32 (static_cast<std::uint32_t> (answer.replies.size()));
    for (const auto& reply : answer.replies)
    {
        putBytes (reply.bytes.data(), reply.bytes.size());
        put32 (static_cast<std::uint32_t> (std::lround (reply.delayMs)));
    }
    put8 (answer.goesAway ? 1 : 0);
    put32 (static_cast<std::uint32_t> (device->matched()));

    const auto& parting = device->parting();
    put8 (parting.has_value() ? 1 : 0);
    if (parting.has_value())
    {
        put32 (static_cast<std::uint32_t> (parting->message));
        putText (parting->why);
        put8 (parting->expected.has_value() ? 1 : 0);
        if (parting->expected.has_value())
            putSent (*parting->expected);
        putSent (parting->received);
    }
    return data();
}
}
