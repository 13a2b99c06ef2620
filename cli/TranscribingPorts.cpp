// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TranscribingPorts.h"

#include "driver/ProtocolMessages.h"

namespace
{
/** A sent message's line, from its bytes in hexadecimal (made once a message). */
juce::String sentText (const juce::String& bytes)
{
    // Both messages are turned into text at the first call and kept, so labelling a sent message
    // costs two string comparisons.
    static const auto handshakeRequest = TranscribingPorts::hex (makeHandshakeRequest());
    static const auto endMessage = TranscribingPorts::hex (makeEndMessage());

    if (bytes == handshakeRequest) return bytes + "  (handshake request)";
    if (bytes == endMessage)       return bytes + "  (end)";
    return bytes;
}

// The order of the tests matters: the handshake reply is tried first because parsing it also fills
// in name and packetSize, and the acknowledgement comes before the general device test, whose
// label says that the message is not one.
juce::String receivedText (const juce::MidiMessage& message)
{
    const auto bytes = TranscribingPorts::hex (message);
    juce::String name;
    juce::uint16 packetSize = 0;

    if (parseHandshakeReply (message, name, packetSize))
        return bytes + "  (handshake reply: \"" + name + "\", packets of " + juce::String (packetSize) + " bytes)";

    if (isAcknowledgement (message)) return bytes + "  (acknowledgement)";
    if (isDeviceMessage (message))   return bytes + "  (the device's, not an acknowledgement: refused)";

    return bytes + "  (not the device's: ignored)";
}

class TranscribingOutput : public MidiOutputPort
{
public:
    // Takes over the opened port. The transcript is held by reference and must outlive this
    // object, whose destructor still writes to it.
    TranscribingOutput (std::unique_ptr<MidiOutputPort> port, Transcript& t, juce::String portName)
        : output (std::move (port)), transcript (t), name (std::move (portName)) {}

    // The line is written before the wrapped port is destroyed, since members go after the
    // destructor's body.
    ~TranscribingOutput() override { transcript.note ("closed output \"" + name + "\""); }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const auto bytes = TranscribingPorts::hex (message);
        // The time is taken before anything is written, so the gap runs from one send call to the
        // next: 1000.0 and then 3000.4 gives "retry after 2000 ms".
        const auto now = juce::Time::getMillisecondCounterHiRes();

        // The engine sends the very same bytes again only when it retries.
        if (bytes == lastSent)
            transcript.note ("retry after " + juce::String (juce::roundToInt (now - lastSentAt)) + " ms: sending the same message again");

        // Noted before the message goes out. The reply arrives on another thread, and its line
        // could otherwise land ahead of the message it answers.
        transcript.note ("sent     " + sentText (bytes));
        lastSent = bytes;
        lastSentAt = now;
        output->sendMessageNow (message);
    }

    bool lastMessageWasPaced() const override { return output->lastMessageWasPaced(); }

private:
    std::unique_ptr<MidiOutputPort> output;
    Transcript& transcript;
    const juce::String name;
    juce::String lastSent;
    double lastSentAt = 0.0;
};

/** Sees each message before the engine does, on the input's own thread. */
class TranscribingInput : public MidiInputPort,
                          private juce::MidiInputCallback
{
public:
    TranscribingInput (MidiPorts& ports, const juce::String& identifier, juce::MidiInputCallback& target,
                       Transcript& t, juce::String portName)
        : engine (target), transcript (t), name (std::move (portName))
    {
        // Opened in the body, once the members that the callback uses are set. The port gets this
        // object as its callback, and the real target is reached through engine.
        input = ports.openInput (identifier, *this);
    }

    ~TranscribingInput() override
    {
        // The open failed, so there is nothing to close and no closing line; openInput has noted
        // the failure.
        if (input == nullptr)
            return;

        input.reset(); // stops the callbacks before this goes
        transcript.note ("closed input \"" + name + "\"");
    }

    // start() and stop() use input unchecked, so a wrapper may be handed out only if this is true;
    // openInput sees to that.
    bool opened() const noexcept { return input != nullptr; }
    void start() override { input->start(); }
    void stop() override  { input->stop(); }

private:
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        // Noted before it is passed on, so that whatever the engine writes in answer follows the
        // message that caused it.
        transcript.note ("received " + receivedText (message));
        engine.handleIncomingMidiMessage (source, message);
    }

    juce::MidiInputCallback& engine;
    Transcript& transcript;
    const juce::String name;
    std::unique_ptr<MidiInputPort> input;
};

// Falls back to the identifier, so a port that has left the list still gets a usable line.
juce::String nameOf (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& identifier)
{
    for (const auto& info : list)
        if (info.identifier == identifier)
            return info.name;

    return identifier;
}
} // namespace

TranscribingPorts::TranscribingPorts (MidiPorts& p, Transcript& t) : ports (p), transcript (t) {}

juce::Array<juce::MidiDeviceInfo> TranscribingPorts::getOutputs() { return ports.getOutputs(); }
juce::Array<juce::MidiDeviceInfo> TranscribingPorts::getInputs()  { return ports.getInputs(); }

std::unique_ptr<MidiOutputPort> TranscribingPorts::openOutput (const juce::String& identifier)
{
    // Without a transcript neither the wrapper nor the extra port listing for the name is needed.
    if (! transcript.keepsLines())
        return ports.openOutput (identifier);

    const auto name = nameOf (ports.getOutputs(), identifier);
    auto port = ports.openOutput (identifier);
    transcript.note ((port != nullptr ? "opened output \"" : "could not open output \"") + name + "\"");
    // A failed open stays a null pointer for the caller and is never hidden inside a wrapper.
    return port == nullptr ? nullptr : std::make_unique<TranscribingOutput> (std::move (port), transcript, name);
}

std::unique_ptr<MidiInputPort> TranscribingPorts::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    if (! transcript.keepsLines())
        return ports.openInput (identifier, callback);

    const auto name = nameOf (ports.getInputs(), identifier);
    // The wrapper has to exist before the port is opened, because it is the port's callback.
    // Whether that worked is therefore asked afterwards; if not, the wrapper is dropped here and
    // the caller gets null.
    auto port = std::make_unique<TranscribingInput> (ports, identifier, callback, transcript, name);
    transcript.note ((port->opened() ? "opened input \"" : "could not open input \"") + name + "\"");
    return port->opened() ? std::move (port) : nullptr;
}

// Retries and the known messages are recognised by comparing this text, so both sides of a
// comparison must come from here.
juce::String TranscribingPorts::hex (const juce::MidiMessage& message)
{
    return juce::String::toHexString (message.getRawData(), message.getRawDataSize());
}
