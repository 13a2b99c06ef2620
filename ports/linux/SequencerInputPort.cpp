// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerInputPort.h"

#include "SequencerConnection.h"
#include "ports/SysExAssembler.h"

#include <alsa/asoundlib.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace
{
// The reader thread runs between start() and stop() and makes the callbacks. The decoder and the
// assembler need no lock: stop() touches the assembler only after joining the thread.
class SequencerInputPort : public MidiInputPort
{
public:
    SequencerInputPort (snd_seq_t* openedHandle, juce::MidiInputCallback& c)
        : handle (openedHandle),
          callback (c),
          wake (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        snd_midi_event_new (16, &decoder);
        // Turns running status off, so each decoded message carries its own status byte, which the
        // MidiMessage built from it needs.
        snd_midi_event_no_status (decoder, 1);
    }

    ~SequencerInputPort() override
    {
        // Comes first because the thread uses the handle, the decoder and the eventfd released
        // below.
        stop();

        if (decoder != nullptr)
            snd_midi_event_free (decoder);
        snd_seq_close (handle); // its port and subscription go with it
        if (wake >= 0)
            ::close (wake);
    }

    // The constructor cannot report failure, so openSequencerInput asks here before handing the
    // port out.
    bool isUsable() const noexcept { return wake >= 0 && decoder != nullptr; }

    void start() override
    {
        // Assigning to a joinable thread would terminate the program. A reader that ended by
        // itself stays joinable, so stop() must come before a new start().
        if (! reader.joinable())
            reader = std::thread ([this] { run(); });
    }

    void stop() override
    {
        if (! reader.joinable())
            return;

        // Joined, not polled for: the framework's threads are waited for in 2 ms steps.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wake, &one, sizeof one);
        reader.join();

        std::uint64_t count = 0;
        // Sets the eventfd's count back to zero; otherwise the next reader would see the old
        // wake-up and return at once.
        [[maybe_unused]] const auto taken = ::read (wake, &count, sizeof count);
        assembler.reset();
    }

private:
    void run()
    {
        juce::Thread::setCurrentThreadName ("Pelloran MIDI in");
        // One entry more than the sequencer needs, for the eventfd, which the resize below keeps
        // last.
        std::vector<pollfd> watched ((size_t) snd_seq_poll_descriptors_count (handle, POLLIN) + 1);
        const auto sequencerCount = snd_seq_poll_descriptors (handle, watched.data(), (unsigned int) watched.size() - 1, POLLIN);
        watched.resize ((size_t) sequencerCount + 1);
        auto& stopping = watched.back();
        stopping = { wake, POLLIN, 0 };

        for (;;)
        {
            // With no time-out, this is an error such as an interrupting signal, so the wait is
            // repeated.
            if (::poll (watched.data(), (nfds_t) watched.size(), -1) <= 0)
                continue;
            // Checked before reading, so a stop wins over events still waiting.
            if (stopping.revents != 0)
                return;

            readAll();

            // The sequencer itself went away: nothing more will come, and a closed
            // descriptor would wake the poll at once forever.
            for (const auto& descriptor : watched)
                if ((descriptor.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                    return;
        }
    }

    // Empties the queue before the next poll, since one wake-up can stand for several events.
    void readAll()
    {
        for (;;)
        {
            snd_seq_event_t* event = nullptr;
            const auto result = snd_seq_event_input (handle, &event);

            if (result == -ENOSPC)
            {
                assembler.reset(); // events were lost: an unfinished message cannot be whole
                continue;
            }

            if (result < 0 || event == nullptr)
                return; // -EAGAIN: all read

            deliver (*event);
        }
    }

    void deliver (const snd_seq_event_t& event)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;

        if (event.type == SND_SEQ_EVENT_SYSEX)
        {
            // The assembler copies the piece, so nothing points into the event after this. A
            // message that took several pieces gets the time of its last one.
            for (const auto& message : assembler.add (static_cast<const std::uint8_t*> (event.data.ext.ptr), event.data.ext.len))
                callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage (message.data(), (int) message.size(), now));
            return;
        }

        unsigned char bytes[16];
        // Drops decoder state left by the previous event, so each is decoded by itself.
        snd_midi_event_reset_decode (decoder);
        const auto size = snd_midi_event_decode (decoder, bytes, sizeof bytes, &event);

        // Events with no MIDI form decode to an error or nothing and are dropped.
        if (size > 0)
            callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage (bytes, (int) size, now));
    }

    snd_seq_t* handle;
    juce::MidiInputCallback& callback;
    const int wake; // written by stop() to end the reader's poll at once
    snd_midi_event_t* decoder = nullptr;
    SysExAssembler assembler;
    std::thread reader;
};
} // namespace

std::unique_ptr<MidiInputPort> openSequencerInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    const auto connection = SequencerConnection::open (identifier, SequencerConnection::Direction::fromPort);

    if (! connection)
        return nullptr;

    auto port = std::make_unique<SequencerInputPort> (connection->handle, callback);
    // The port owns the handle by now, so an unusable one closes it when it is destroyed here.
    return port->isUsable() ? std::move (port) : nullptr;
}

