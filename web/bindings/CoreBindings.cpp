// SPDX-License-Identifier: GPL-3.0-or-later
// The protocol core's entry points for JavaScript: plain C functions over the
// wasm heap. Results go back as one little-endian byte record each (see
// core-api.js, which reads them), so the page needs no binding library.
#include "core/DeviceNames.h"
#include "core/UpdateResult.h"
#include "core/UpdateSession.h"
#include "bindings/ByteRecord.h"
#include "bindings/ImageBytes.h"
#include "trust/Signature.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using namespace byte_record;

const std::uint8_t* recordActions (const SessionActions& actions)
{
    byte_record::clear();
    put32 (static_cast<std::uint32_t> (actions.size()));

    for (const auto& action : actions)
    {
        putText (actionName (action.type));

        switch (action.type)
        {
            case SessionAction::Type::send:
                putBytes (action.bytes.data(), action.bytes.size());
                break;
            case SessionAction::Type::armTimer:
                put32 (static_cast<std::uint32_t> (action.milliseconds));
                break;
            case SessionAction::Type::progress:
                put32 (action.done);
                put32 (action.total);
                break;
            case SessionAction::Type::result:
                putText (resultText (action.result.outcome));
                putText (phaseName (action.result.phase));
                putText (causeName (action.result.cause));
                put32 (action.result.packetIndex);
                put32 (static_cast<std::uint32_t> (action.result.retries));
                break;
            case SessionAction::Type::stopTimer:
            case SessionAction::Type::rescanPorts:
            case SessionAction::Type::askToProceed:
                break;
        }
    }

    return byte_record::data();
}
} // namespace

extern "C"
{
EMSCRIPTEN_KEEPALIVE std::uint32_t pelloran_report_size() { return static_cast<std::uint32_t> (byte_record::current().size()); }

/** The image check and its description: valid, description, port names, payload length;
    then, from the same pass over the bytes, the SHA-256 and the signature's verdict (its
    name, the sentence that refuses the image, the key id, the signer, the trusted comment, the sentence that names the key id and its placeholder). The signature file
    is absent (-1), unreadable (-2), or `signatureSize` bytes at `signature`. */
EMSCRIPTEN_KEEPALIVE const std::uint8_t* pelloran_inspect (const std::uint8_t* image, std::uint32_t size,
                                                           const char* signature, int signatureSize)
{
    trust::SignatureFile file;

    if (signatureSize == -2)
        file.state = trust::SignatureFile::State::unreadable;
    else if (signatureSize >= 0)
        file = { trust::SignatureFile::State::read, std::string (signature, (std::size_t) signatureSize) };

    trust::ImagePass pass (trust::TrustedKeys::builtIn(), file);
    pass.add (image, size);
    const auto sha256 = pass.sha256Hex();
    const auto checked = pass.signature();

    byte_record::clear();
    const ImageBytes bytes { image, size };
    putText (image_file::verdictText (bytes.verdict()));
    putText (bytes.description());
    const auto ports = device_names::portNames (bytes.deviceNameText());
    put32 (static_cast<std::uint32_t> (ports.size()));
    for (const auto& port : ports)
        putText (port);
    put32 (bytes.payloadLength());
    putText (sha256);
    putText (trust::verdictName (checked.verdict));
    putText (trust::refusalText (checked.verdict));
    putText (checked.keyId);
    putText (trust::signerText (checked));
    putText (checked.trustedComment);
    putText (trust::keyIdSentence);
    putText (trust::keyIdPlaceholder);
    return byte_record::data();
}

/** The devices among the browser's ports, by the programs' rule. `lists` holds three
    lists of texts (outputs, inputs, the image's port names), each a count and then
    length-prefixed texts; the record is a count and each device's output and input
    position (0xFFFFFFFF for none) and the name its output presents. Web MIDI does not
    tell a card's ports from a program's, so every port is named by the card rule, as
    Linux lists a USB device's first port "<X> MIDI 1". */
EMSCRIPTEN_KEEPALIVE const std::uint8_t* pelloran_devices (const std::uint8_t* lists, std::uint32_t size)
{
    std::uint32_t at = 0;
    const auto get32 = [&]
    {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32 && at < size; shift += 8)
            value |= static_cast<std::uint32_t> (lists[at++]) << shift;
        return value;
    };
    const auto getList = [&]
    {
        std::vector<std::string> texts;
        for (auto count = get32(); count > 0 && at < size; --count)
        {
            const auto length = std::min (get32(), size - at);
            texts.emplace_back (reinterpret_cast<const char*> (lists + at), length);
            at += length;
        }
        return texts;
    };
    const auto presented = [] (std::vector<std::string> listed)
    {
        for (auto& name : listed)
            name = device_names::cardPortName (name);
        return listed;
    };
    const auto outputs = presented (getList());
    const auto inputs = presented (getList());
    const auto names = getList();

    byte_record::clear();
    const auto devices = device_names::devicesOf (outputs, inputs, names);
    put32 (static_cast<std::uint32_t> (devices.size()));
    for (const auto& device : devices)
    {
        put32 (static_cast<std::uint32_t> (device.output));
        put32 (static_cast<std::uint32_t> (device.input));
        putText (outputs[static_cast<std::size_t> (device.output)]);
    }
    return byte_record::data();
}

EMSCRIPTEN_KEEPALIVE UpdateSession* pelloran_session_new() { return new UpdateSession(); }
EMSCRIPTEN_KEEPALIVE void pelloran_session_delete (UpdateSession* session) { delete session; }

/** Starts an update with the image's bytes, as the page read them when Update was pressed. */
EMSCRIPTEN_KEEPALIVE const std::uint8_t* pelloran_session_start (UpdateSession* session,
                                                                 const std::uint8_t* image, std::uint32_t size)
{
    return recordActions (session->start (ImageBytes { image, size }.startRequest()));
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* pelloran_session_ports_scanned (UpdateSession* session, int output, int input)
{
    return recordActions (session->portsScanned (output != 0, input != 0));
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* pelloran_session_device_message (UpdateSession* session,
                                                                          const std::uint8_t* bytes, std::uint32_t size)
{
    return recordActions (session->deviceMessage (bytes, size));
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* pelloran_session_timer_expired (UpdateSession* session)
{
    return recordActions (session->timerExpired());
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* pelloran_session_proceed (UpdateSession* session)
{
    return recordActions (session->proceed());
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* pelloran_session_cancel (UpdateSession* session)
{
    return recordActions (session->cancel());
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* pelloran_session_device_left (UpdateSession* session)
{
    return recordActions (session->deviceLeft());
}
}
