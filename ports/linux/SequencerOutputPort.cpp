// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerOutputPort.h"

#include "SequencerConnection.h"

#include "ports/SysExPacing.h"

#include <alsa/asoundlib.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace
{
class SequencerOutputPort : public MidiOutputPort
{
public:
    /** toHardware: a card's port; statusFile: for a USB device, where the kernel shows
        the room in its output buffer (output substream statusOutput). */
    SequencerOutputPort (snd_seq_t* openedHandle, int ownPort, bool toHardware, std::string statusFile, int statusOutput)
        : handle (openedHandle), port (ownPort), hardware (toHardware), status (std::move (statusFile)), output (statusOutput)
    {
        snd_midi_event_new (16, &encoder);
    }

    ~SequencerOutputPort() override
    {
        if (encoder != nullptr)
            snd_midi_event_free (encoder);
        snd_seq_close (handle); // its port and subscription go with it
    }

    bool lastMessageWasPaced() const override { return paced; }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        paced = false;
        const auto* data = message.getRawData();
        const auto size = (size_t) message.getRawDataSize();

        if (! message.isSysEx())
        {
            snd_seq_event_t event;
            snd_seq_ev_clear (&event);
            snd_midi_event_reset_encode (encoder);

            if (snd_midi_event_encode (encoder, data, (long) size, &event) > 0 && event.type != SND_SEQ_EVENT_NONE)
                write (event);
            return;
        }

        const auto pieces = hardware ? SysExPacing::plan (size) : std::vector<SysExPacing::Piece> { { 0, size, 0.0 } };
        paced = pieces.size() > 1;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Not for DIN when the kernel tells the room: at the device's own speed.
        const bool byRoom = paced && ! status.empty() && roomNow().has_value();

        for (const auto& piece : pieces)
        {
            if (byRoom)
            {
                waitForRoom (piece.size);
            }
            else
            {
                const auto due = start + piece.notBeforeSeconds * 1000.0;

                while (juce::Time::getMillisecondCounterHiRes() < due)
                    std::this_thread::sleep_for (std::chrono::microseconds ((long long) juce::jmin (20000.0, (due - juce::Time::getMillisecondCounterHiRes()) * 1000.0 + 1.0)));
            }

            snd_seq_event_t event;
            snd_seq_ev_clear (&event);
            event.type = SND_SEQ_EVENT_SYSEX;
            event.flags = (unsigned char) ((event.flags & ~SND_SEQ_EVENT_LENGTH_MASK) | SND_SEQ_EVENT_LENGTH_VARIABLE);
            event.data.ext.len = (unsigned int) piece.size;
            event.data.ext.ptr = const_cast<juce::uint8*> (data + piece.offset);
            write (event);
        }
    }

private:
    std::optional<size_t> roomNow() const
    {
        std::ifstream file (status);
        std::stringstream text;
        text << file.rdbuf();
        return SysExPacing::roomInStatus (text.str(), output);
    }

    /** Until the buffer has room for size bytes; a device that takes nothing for a
        second gets the piece anyway, and the kernel's refusal is what it sees. */
    void waitForRoom (size_t size) const
    {
        auto lastRoom = roomNow();
        auto since = juce::Time::getMillisecondCounterHiRes();

        while (lastRoom && *lastRoom < size && juce::Time::getMillisecondCounterHiRes() - since < 1000.0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            const auto room = roomNow();
            if (room != lastRoom)
                since = juce::Time::getMillisecondCounterHiRes();
            lastRoom = room;
        }
    }

    void write (snd_seq_event_t& event)
    {
        snd_seq_ev_set_source (&event, (unsigned char) port);
        snd_seq_ev_set_subs (&event);
        snd_seq_ev_set_direct (&event);
        snd_seq_event_output_direct (handle, &event);
    }

    snd_seq_t* handle;
    int port;
    bool hardware;
    std::string status;
    int output;
    bool paced = false;
    snd_midi_event_t* encoder = nullptr;
};

/** For a port of a USB device (its card's driver is the USB one), where the kernel shows
    the room in its output buffer; empty for any other port. The sequencer numbers a
    card's ports after its first MIDI device's substreams. */
std::string usbStatusFile (snd_seq_t* handle, int client)
{
    snd_seq_client_info_t* info = nullptr;
    snd_seq_client_info_alloca (&info);

    if (snd_seq_get_any_client_info (handle, client, info) < 0 || snd_seq_client_info_get_card (info) < 0)
        return {};

    const auto card = std::to_string (snd_seq_client_info_get_card (info));
    snd_ctl_t* control = nullptr;

    if (snd_ctl_open (&control, ("hw:" + card).c_str(), 0) < 0)
        return {};

    snd_ctl_card_info_t* cardInfo = nullptr;
    snd_ctl_card_info_alloca (&cardInfo);
    const bool usb = snd_ctl_card_info (control, cardInfo) >= 0 && std::string (snd_ctl_card_info_get_driver (cardInfo)) == "USB-Audio";
    snd_ctl_close (control);
    return usb ? "/proc/asound/card" + card + "/midi0" : std::string();
}
} // namespace

std::unique_ptr<MidiOutputPort> openSequencerOutput (const juce::String& identifier)
{
    const auto connection = SequencerConnection::open (identifier, SequencerConnection::Direction::toPort);

    if (! connection)
        return nullptr;

    const auto& other = connection->other;
    return std::make_unique<SequencerOutputPort> (connection->handle, connection->ownPort, other.isHardware(),
                                                  other.isHardware() ? usbStatusFile (connection->handle, other.client) : std::string(),
                                                  other.port);
}

