// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerOutputPort.h"

#include "SequencerConnection.h"

#include "ports/SysExPacing.h"

#include <alsa/asoundlib.h>

#include <thread>

namespace
{
class SequencerOutputPort : public MidiOutputPort
{
public:
    SequencerOutputPort (snd_seq_t* openedHandle, int ownPort, bool toHardware)
        : handle (openedHandle), port (ownPort), hardware (toHardware)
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
    bool hardware;
    bool paced = false;
    snd_midi_event_t* encoder = nullptr;
};
} // namespace

std::unique_ptr<MidiOutputPort> openSequencerOutput (const juce::String& identifier)
{
    const auto connection = SequencerConnection::open (identifier, SequencerConnection::Direction::toPort);

    if (! connection)
        return nullptr;

    return std::make_unique<SequencerOutputPort> (connection->handle, connection->ownPort, connection->other.isHardware());
}

