// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerOutputPort.h"

#include "SequencerConnection.h"

#include "ports/SysExPacing.h"

#include <alsa/asoundlib.h>

#include <string>
#include <thread>

namespace
{
class SequencerOutputPort : public MidiOutputPort
{
public:
    /** drainBytesPerSecond: how fast the port's hardware buffer empties; 0 for a program's port. */
    SequencerOutputPort (snd_seq_t* openedHandle, int ownPort, double drainBytesPerSecond)
        : handle (openedHandle), port (ownPort), drainRate (drainBytesPerSecond)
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

        const auto pieces = drainRate > 0.0 ? SysExPacing::plan (size, drainRate) : std::vector<SysExPacing::Piece> { { 0, size, 0.0 } };
        paced = pieces.size() > 1;
        const auto start = juce::Time::getMillisecondCounterHiRes();

        for (const auto& piece : pieces)
        {
            const auto due = start + piece.notBeforeSeconds * 1000.0;

            while (juce::Time::getMillisecondCounterHiRes() < due)
                std::this_thread::sleep_for (std::chrono::microseconds ((long long) juce::jmin (20000.0, (due - juce::Time::getMillisecondCounterHiRes()) * 1000.0 + 1.0)));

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
    void write (snd_seq_event_t& event)
    {
        snd_seq_ev_set_source (&event, (unsigned char) port);
        snd_seq_ev_set_subs (&event);
        snd_seq_ev_set_direct (&event);
        snd_seq_event_output_direct (handle, &event);
    }

    snd_seq_t* handle;
    int port;
    double drainRate;
    bool paced = false;
    snd_midi_event_t* encoder = nullptr;
};

/** True when the client belongs to a sound card whose driver is the USB one: the port is
    a USB MIDI device, not a cable at the DIN rate. */
bool isUsbDevice (snd_seq_t* handle, int client)
{
    snd_seq_client_info_t* info = nullptr;
    snd_seq_client_info_alloca (&info);

    if (snd_seq_get_any_client_info (handle, client, info) < 0 || snd_seq_client_info_get_card (info) < 0)
        return false;

    snd_ctl_t* control = nullptr;
    const auto name = "hw:" + std::to_string (snd_seq_client_info_get_card (info));

    if (snd_ctl_open (&control, name.c_str(), 0) < 0)
        return false;

    snd_ctl_card_info_t* card = nullptr;
    snd_ctl_card_info_alloca (&card);
    const bool usb = snd_ctl_card_info (control, card) >= 0 && std::string (snd_ctl_card_info_get_driver (card)) == "USB-Audio";
    snd_ctl_close (control);
    return usb;
}
} // namespace

std::unique_ptr<MidiOutputPort> openSequencerOutput (const juce::String& identifier)
{
    const auto connection = SequencerConnection::open (identifier, SequencerConnection::Direction::toPort);

    if (! connection)
        return nullptr;

    const auto& other = connection->other;
    const auto drainRate = ! other.isHardware() ? 0.0
                         : isUsbDevice (connection->handle, other.client) ? SysExPacing::usbFullSpeedBytesPerSecond
                                                                          : SysExPacing::slowestBytesPerSecond;
    return std::make_unique<SequencerOutputPort> (connection->handle, connection->ownPort, drainRate);
}

