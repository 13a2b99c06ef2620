// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary text read as a transcript, and the program's recorded messages played back
// into the recorded device, each and then shortened: nothing may read past a line or a
// message, and a recording always takes its own messages.
#include "RecordedDevice.h"

namespace
{
void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    auto read = readRecording (text, "fuzz.log");
    check (read.session.has_value() != ! read.error.empty());

    if (! read.session.has_value())
        return 0;

    RecordedDevice device (*read.session, 0.0);

    for (const auto& exchange : read.session->exchanges)
    {
        auto bytes = exchange.sent.bytes;

        // A shortened packet is sent at its recorded length, its checksum where it was.
        if (! exchange.sent.whole)
            bytes.resize (std::max<std::size_t> (bytes.size(), std::min<std::size_t> (exchange.sent.size, 1 << 16)), 0);

        const auto answer = device.receive (bytes.data(), bytes.size());
        check (answer.replies.size() <= exchange.replies.size() || ! device.mismatch().empty());
    }

    const std::uint8_t stray[] { 0xf0, 0x7e, 0x48, 0x04 };
    device.receive (stray, sizeof stray);
    device.receive (stray, 0);
    check (! device.summary().empty());
    return 0;
}
