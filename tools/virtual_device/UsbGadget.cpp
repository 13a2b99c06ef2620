// SPDX-License-Identifier: GPL-3.0-or-later
#include "UsbGadget.h"

#include <alsa/asoundlib.h>

#include <fstream>
#include <unistd.h>

namespace
{
// Flushes before testing the stream, because a write the kernel refuses shows only once the
// buffered text reaches the file.
bool writeFile (const std::string& path, const std::string& text)
{
    std::ofstream file (path);
    file << text << '\n';
    file.flush();
    return static_cast<bool> (file);
}
} // namespace

UsbGadget::UsbGadget (std::string d, std::string c) : directory (std::move (d)), controller (std::move (c)) {}

int UsbGadget::plug (std::string& problem)
{
    const auto function = directory + "/functions/midi.usb0";
    std::string cardId;
    // A missing or empty id file leaves cardId empty, and then nothing is bound.
    std::ifstream (function + "/id") >> cardId;

    if (cardId.empty() || ! writeFile (directory + "/UDC", controller))
    {
        problem = "cannot bind the gadget " + directory + " to " + controller;
        return -1;
    }

    // The function's card is registered as the gadget binds; wait for it to be listed.
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        // Drops alsa-lib's cached configuration so that each try looks the card up afresh; 500
        // tries 10 ms apart give it about 5 s.
        snd_config_update_free_global();
        const auto card = snd_card_get_index (cardId.c_str());
        if (card >= 0)
            return card;
        ::usleep (10000);
    }

    problem = "the gadget's sound card " + cardId + " did not appear";
    return -1;
}

// The empty text still goes out as a newline, so UDC does receive a write.
void UsbGadget::unplug() { writeFile (directory + "/UDC", ""); }
