// SPDX-License-Identifier: GPL-3.0-or-later
#include "UsbGadget.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
bool writeFile (const std::string& path, const std::string& text)
{
    std::ofstream file (path);
    file << text << '\n';
    file.flush();
    return static_cast<bool> (file);
}

/** True while the card's first MIDI output holds bytes the function has not taken yet. */
bool outputHolds (int card)
{
    std::ifstream file ("/proc/asound/card" + std::to_string (card) + "/midi0");
    std::string line;
    bool output = false;
    long size = -1, avail = -1;

    while (std::getline (file, line))
    {
        if (line.rfind ("Output", 0) == 0 || line.rfind ("Input", 0) == 0)
            output = line.rfind ("Output", 0) == 0;
        else if (output && line.find ("Buffer size") != std::string::npos)
            size = std::stol (line.substr (line.find (':') + 1));
        else if (output && line.find ("Avail") != std::string::npos)
            avail = std::stol (line.substr (line.find (':') + 1));
    }

    return size >= 0 && avail >= 0 && avail < size;
}
} // namespace

void UsbGadget::waitUntilTaken (int card, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (outputHolds (card) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

UsbGadget::UsbGadget (std::string d, std::string c) : directory (std::move (d)), controller (std::move (c)) {}

int UsbGadget::plug (std::string& problem)
{
    const auto function = directory + "/functions/midi.usb0";
    std::string cardId;
    std::ifstream (function + "/id") >> cardId;

    if (cardId.empty() || ! writeFile (directory + "/UDC", controller))
    {
        problem = "cannot bind the gadget " + directory + " to " + controller;
        return -1;
    }

    // The function's card is registered as the gadget binds; wait for it to be listed.
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        snd_config_update_free_global();
        const auto card = snd_card_get_index (cardId.c_str());
        if (card >= 0)
            return card;
        ::usleep (10000);
    }

    problem = "the gadget's sound card " + cardId + " did not appear";
    return -1;
}

void UsbGadget::unplug() { writeFile (directory + "/UDC", ""); }
