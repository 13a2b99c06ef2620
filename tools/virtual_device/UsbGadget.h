// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <functional>
#include <string>

/** A USB MIDI gadget made in the kernel's configfs (tests/harness/kernel_midi.py
    makes it, with its MIDI function "midi.usb0"): plugged by binding it to a USB
    device controller, unplugged by emptying its UDC file, as a cable pulled out.
    The device's side of the cable is the function's own MIDI device, read and
    written directly: what the host sends waits in a buffer large enough for the
    longest message, as a real device's USB flow control loses nothing, where the
    kernel's sequencer bridge would take it through a 4,096-byte buffer that the
    function overruns whenever its reader is late. */
class UsbGadget
{
public:
    UsbGadget (std::string directory, std::string controller);
    ~UsbGadget();

    /** Binds it and opens its MIDI device; empty on success, else why not. */
    std::string plug();
    void unplug();
    /** Waits (up to timeoutMs) until what was written to the device's output has crossed
        the cable: the MIDI function has taken it from its sound card's output, and the
        host's card for this device has received as many bytes as the function sent, by
        the kernel's own counts in /proc/asound. A function's bytes taken but still in a
        USB request are lost when the gadget leaves the bus, as a real device's reply is
        only sent once the host has polled for it. */
    void waitUntilReceivedByHost (int timeoutMs) const;

    bool isPlugged() const noexcept { return input != nullptr; }
    /** The function's sound card; -1 while unplugged. */
    int card() const noexcept { return cardNumber; }
    /** The function's MIDI device, as "hw:CARD,0"; empty while unplugged. */
    const std::string& address() const noexcept { return device; }
    /** The descriptor to poll for what the host sent; -1 while unplugged. */
    int pollDescriptor() const;

    /** Hands over every byte the host has sent so far, without blocking. */
    void read (const std::function<void (const std::uint8_t* bytes, size_t size)>& onBytes);
    /** False when the device's own buffer for the host is full (the host has not read it). */
    bool send (std::uint8_t byte);

private:
    void close();

    std::string directory, controller, device;
    int cardNumber = -1;
    snd_rawmidi_t* input = nullptr;
    snd_rawmidi_t* output = nullptr;
};
