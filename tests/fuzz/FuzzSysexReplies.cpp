// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary MIDI messages through the reply classifiers: none may read past the
// message, and each answer must agree with a plain reading of the bytes.
#include "core/SysexCodec.h"

#include <algorithm>

namespace
{
void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

/** First byte chooses the form: a SysEx message from the rest, or a short message. */
Bytes messageFrom (const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return { 0xf0, 0xf7 };

    if ((data[0] & 1) == 0)
    {
        Bytes sysEx { 0xf0 };
        sysEx.insert (sysEx.end(), data + 1, data + 1 + std::min<size_t> (size - 1, 1 << 20));
        sysEx.push_back (0xf7);
        return sysEx;
    }

    const std::uint8_t status = (size > 1 ? data[1] : 0x90) | 0x80;
    if (status == 0xf0 || status == 0xf7)
        return { 0xf8 }; // clock

    return { status, (std::uint8_t) (size > 2 ? data[2] & 0x7f : 0), (std::uint8_t) (size > 3 ? data[3] & 0x7f : 0) };
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto bytes = messageFrom (data, size);
    const sysex::Message message { bytes.data(), bytes.size() };
    const auto isSysEx = bytes.size() >= 2 && bytes.front() == 0xf0 && bytes.back() == 0xf7;
    const auto* d = isSysEx ? bytes.data() + 1 : nullptr;
    const auto n = isSysEx ? bytes.size() - 2 : 0;

    const auto device = sysex::isDeviceMessage (message);
    check (device == (isSysEx && n >= 2 && d[1] == 0x48));

    check (sysex::isAcknowledgement (message) == (device && n >= 4 && d[2] == 0x03 && d[3] == 0x7f));

    const auto handshake = sysex::parseHandshakeReply (message);
    check (handshake.has_value() == (device && n >= 25 && d[2] == 0x01));

    if (handshake)
        check (handshake->packetSize == (std::uint16_t) ((d[21] << 4) | d[22] | (d[23] << 12) | (d[24] << 8)));

    return 0;
}
