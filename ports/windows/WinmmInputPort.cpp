// SPDX-License-Identifier: GPL-3.0-or-later
#include "WinmmInputPort.h"

#include "ports/SysExAssembler.h"

#include <windows.h>
#include <mmsystem.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
class WinmmInputPort : public MidiInputPort
{
public:
    WinmmInputPort (juce::MidiInputCallback& c) : callback (c), requeuer ([this] { requeueReturned(); }) {}

    ~WinmmInputPort() override
    {
        stop();

        {
            std::lock_guard<std::mutex> g (returnedLock);
            quitting = true;
        }
        returnedSignal.notify_one();
        requeuer.join();

        for (auto& buffer : buffers)
            midiInUnprepareHeader (handle, &buffer.header, sizeof (MIDIHDR));

        midiInClose (handle);
    }

    bool open (UINT index)
    {
        // The driver keeps this pointer as its instance value, so the object must stay at one
        // address until midiInClose.
        if (midiInOpen (&handle, index, (DWORD_PTR) &WinmmInputPort::driverCallback, (DWORD_PTR) this, CALLBACK_FUNCTION)
            != MMSYSERR_NOERROR)
        {
            handle = nullptr;
            return false;
        }

        for (auto& buffer : buffers)
        {
            buffer.header = {};
            buffer.header.lpData = buffer.bytes.data();
            buffer.header.dwBufferLength = (DWORD) buffer.bytes.size();
            // A header must be prepared before start() can queue it; it stays prepared until
            // stop() or the destructor undoes that.
            midiInPrepareHeader (handle, &buffer.header, sizeof (MIDIHDR));
        }

        return true;
    }

    void start() override
    {
        if (started.exchange (true))
            return;

        {
            std::lock_guard<std::mutex> g (returnedLock);
            returned.clear(); // each buffer goes to the driver once, here
        }

        for (auto& buffer : buffers)
            midiInAddBuffer (handle, &buffer.header, sizeof (MIDIHDR));

        midiInStart (handle);
    }

    void stop() override
    {
        {
            // Waits for a buffer on its way back to the driver; none goes after this.
            std::lock_guard<std::mutex> g (requeueLock);

            if (! started.exchange (false))
                return;
        }

        {
            std::lock_guard<std::mutex> g (returnedLock);
            returned.clear();
        }

        midiInReset (handle); // hands every buffer back; none is queued again
        midiInStop (handle);

        for (auto& buffer : buffers)
            midiInUnprepareHeader (handle, &buffer.header, sizeof (MIDIHDR));

        for (auto& buffer : buffers)
            midiInPrepareHeader (handle, &buffer.header, sizeof (MIDIHDR));

        std::lock_guard<std::mutex> g (sysExLock);
        sysEx.reset();
    }

private:
    struct Buffer
    {
        MIDIHDR header {};
        std::array<char, 1024> bytes {};
    };

    static void CALLBACK driverCallback (HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR first, DWORD_PTR)
    {
        auto* self = reinterpret_cast<WinmmInputPort*> (instance);

        if (message == MIM_DATA)
            self->shortMessage ((DWORD) first);
        else if (message == MIM_LONGDATA)
            self->longData (reinterpret_cast<MIDIHDR*> (first));
    }

    void shortMessage (DWORD packed)
    {
        // The status byte is lowest: 0x00403C90 unpacks to 90 3C 40.
        const juce::uint8 bytes[] { (juce::uint8) (packed & 0xff), (juce::uint8) ((packed >> 8) & 0xff),
                                    (juce::uint8) ((packed >> 16) & 0xff) };

        if (! started || bytes[0] < 0x80)
            return;

        // Keeps unused bytes out of the message: a program change, C0 05, has length 2, so the
        // third byte is left off.
        const auto size = juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]);
        callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage (bytes, size, now()));
    }

    void longData (MIDIHDR* header)
    {
        if (! started)
            return; // handed back by a reset

        std::vector<std::vector<std::uint8_t>> whole;

        {
            std::lock_guard<std::mutex> g (sysExLock);
            whole = sysEx.add (reinterpret_cast<const std::uint8_t*> (header->lpData), header->dwBytesRecorded);
        }

        // Back to the driver now that its bytes are taken, this buffer and only this one,
        // but not from here: winmm's callback may call no winmm function, and Wine's
        // driver would wait for the lock its reader holds while that reader waits for
        // this callback to take its next message.
        header->dwBytesRecorded = 0;

        {
            std::lock_guard<std::mutex> g (returnedLock);
            returned.push_back (header);
        }
        returnedSignal.notify_one();

        for (const auto& message : whole)
            callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage (message.data(), (int) message.size(), now()));
    }

    void requeueReturned()
    {
        for (;;)
        {
            MIDIHDR* header = nullptr;

            {
                std::unique_lock<std::mutex> l (returnedLock);
                returnedSignal.wait (l, [this] { return quitting || ! returned.empty(); });

                if (quitting)
                    return;

                header = returned.front();
                returned.erase (returned.begin());
            }

            std::lock_guard<std::mutex> g (requeueLock);

            if (started)
                midiInAddBuffer (handle, header, sizeof (MIDIHDR));
        }
    }

    static double now() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

    juce::MidiInputCallback& callback;
    HMIDIIN handle = nullptr;
    std::array<Buffer, 16> buffers;
    std::atomic<bool> started { false };
    std::mutex sysExLock;
    SysExAssembler sysEx;

    // Buffers the driver handed back, read, waiting to go back to it (requeueReturned).
    std::mutex returnedLock; // never held while calling winmm
    std::condition_variable returnedSignal;
    std::vector<MIDIHDR*> returned;
    bool quitting = false;
    std::mutex requeueLock; // held while a buffer goes back, so that stop() can wait for it
    std::thread requeuer;   // last: started once everything it uses is there
};
} // namespace

std::unique_ptr<MidiInputPort> openWinmmInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    // The framework lists winmm's inputs in winmm's order.
    const auto listed = juce::MidiInput::getAvailableDevices();

    // The position in the list serves as winmm's device number. The first match decides: if it
    // does not open, no other entry is tried.
    for (int index = 0; index < listed.size(); ++index)
    {
        if (listed[index].identifier != identifier)
            continue;

        auto port = std::make_unique<WinmmInputPort> (callback);
        return port->open ((UINT) index) ? std::move (port) : nullptr;
    }

    return nullptr;
}

