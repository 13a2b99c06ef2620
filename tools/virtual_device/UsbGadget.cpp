// SPDX-License-Identifier: GPL-3.0-or-later
#include "UsbGadget.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace
{
// The longest message a host writes (a data packet at P = 65535) fits, with room to spare.
constexpr size_t inputBuffer = 1 << 20;
// What the device holds for the host while the host is not reading: a real device's
// buffer, full of MIDI clock after a while with no program listening.
constexpr size_t outputBuffer = 4096;

bool writeFile (const std::string& path, const std::string& text)
{
    std::ofstream file (path);
    file << text << '\n';
    file.flush();
    return static_cast<bool> (file);
}

int bufferSize (snd_rawmidi_t* stream, size_t size)
{
    snd_rawmidi_params_t* params = nullptr;
    snd_rawmidi_params_alloca (&params);
    snd_rawmidi_params_current (stream, params);
    snd_rawmidi_params_set_buffer_size (stream, params, size);
    return snd_rawmidi_params (stream, params);
}

/** A counter of a card's first MIDI device, e.g. ("Output", "Tx bytes"); -1 where that
    stream is not listed (not open). */
long midiCounter (int card, const std::string& stream, const std::string& counter)
{
    std::ifstream file ("/proc/asound/card" + std::to_string (card) + "/midi0");
    std::string line;
    bool inStream = false;

    while (std::getline (file, line))
    {
        if (line.rfind ("Output", 0) == 0 || line.rfind ("Input", 0) == 0)
            inStream = line.rfind (stream, 0) == 0;
        else if (inStream && line.find (counter) != std::string::npos)
            return std::stol (line.substr (line.find (':') + 1));
    }

    return -1;
}

/** True while the card's first MIDI output holds bytes the function has not taken yet. */
bool outputHolds (int card)
{
    const auto size = midiCounter (card, "Output", "Buffer size");
    const auto avail = midiCounter (card, "Output", "Avail");
    return size >= 0 && avail >= 0 && avail < size;
}

/** The host's card for the device on the bus of `controller`'s twin host controller
    ("dummy_udc.N" serves "dummy_hcd.N"), as /proc/asound/cards names its place; -1 when
    none is listed. */
int hostCardOf (const std::string& controller)
{
    auto bus = controller;
    if (const auto at = bus.find ("_udc"); at != std::string::npos)
        bus.replace (at, 4, "_hcd");

    std::ifstream file ("/proc/asound/cards");
    std::string line;
    int card = -1;

    while (std::getline (file, line))
    {
        if (const auto bracket = line.find (" ["); bracket != std::string::npos && line.find ("]: ") != std::string::npos)
            card = std::atoi (line.c_str());
        else if (line.find (" at usb-" + bus + "-") != std::string::npos)
            return card;
    }

    return -1;
}
} // namespace

void UsbGadget::waitUntilReceivedByHost (int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    const auto crossed = [this]
    {
        if (outputHolds (cardNumber))
            return false;

        const auto host = hostCardOf (controller);
        const auto sent = midiCounter (cardNumber, "Output", "Tx bytes");
        return host >= 0 && sent >= 0 && midiCounter (host, "Input", "Rx bytes") >= sent;
    };

    while (! crossed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

UsbGadget::UsbGadget (std::string d, std::string c) : directory (std::move (d)), controller (std::move (c)) {}

UsbGadget::~UsbGadget() { close(); }

std::string UsbGadget::plug()
{
    const auto function = directory + "/functions/midi.usb0";
    std::string cardId;
    std::ifstream (function + "/id") >> cardId;

    if (cardId.empty() || ! writeFile (directory + "/UDC", controller))
        return "cannot bind the gadget " + directory + " to " + controller;

    // The function's card is registered as the gadget binds; wait for it to be listed.
    int card = -1;
    for (int attempt = 0; attempt < 500 && card < 0; ++attempt)
    {
        snd_config_update_free_global();
        card = snd_card_get_index (cardId.c_str());
        if (card < 0)
            ::usleep (10000);
    }

    if (card < 0)
        return "the gadget's sound card " + cardId + " did not appear";

    cardNumber = card;
    device = "hw:" + std::to_string (card) + ",0";
    if (const auto opened = snd_rawmidi_open (&input, &output, device.c_str(), SND_RAWMIDI_NONBLOCK); opened < 0)
    {
        input = output = nullptr;
        return "cannot open " + device + ": " + snd_strerror (opened);
    }

    if (bufferSize (input, inputBuffer) < 0 || bufferSize (output, outputBuffer) < 0)
    {
        close();
        return "cannot size the buffers of " + device;
    }

    // The function takes what the host sends only once its reader has polled or read.
    pollfd descriptor { pollDescriptor(), POLLIN, 0 };
    ::poll (&descriptor, 1, 0);
    return {};
}

void UsbGadget::unplug()
{
    // Off the bus first, as a cable pulled out: closing first would wait up to 10 s for
    // the host to take what is still waiting for it.
    writeFile (directory + "/UDC", "");
    close();
}

void UsbGadget::close()
{
    if (output != nullptr)
    {
        snd_rawmidi_drop (output);
        snd_rawmidi_close (output);
    }
    if (input != nullptr)
        snd_rawmidi_close (input);

    input = output = nullptr;
    cardNumber = -1;
    device.clear();
}

int UsbGadget::pollDescriptor() const
{
    pollfd descriptor {};
    return input != nullptr && snd_rawmidi_poll_descriptors (input, &descriptor, 1) == 1 ? descriptor.fd : -1;
}

void UsbGadget::read (const std::function<void (const std::uint8_t*, size_t)>& onBytes)
{
    std::uint8_t bytes[4096];

    while (input != nullptr)
    {
        const auto count = snd_rawmidi_read (input, bytes, sizeof bytes);
        if (count <= 0)
            return; // -EAGAIN: all read; -ENODEV: off the bus
        onBytes (bytes, (size_t) count);
    }
}

bool UsbGadget::send (std::uint8_t byte)
{
    return output != nullptr && snd_rawmidi_write (output, &byte, 1) == 1;
}
