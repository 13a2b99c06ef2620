// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

/** A USB MIDI gadget made in the kernel's configfs (tests/harness/kernel_midi.py
    makes it, with its MIDI function "midi.usb0"): plugged by binding it to a USB
    device controller, unplugged by emptying its UDC file, as a cable pulled out. */
class UsbGadget
{
public:
    UsbGadget (std::string directory, std::string controller);

    /** Binds it; the number of its MIDI function's sound card, or -1 with why in problem. */
    int plug (std::string& problem);
    void unplug();
    /** Waits (up to timeoutMs) until the MIDI function has taken everything written to its
        sound card's output for the bus, by the kernel's own count in /proc/asound. */
    static void waitUntilTaken (int card, int timeoutMs);

private:
    std::string directory, controller;
};
