// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TranscribingPorts.h"

#include "core/SysexCodec.h"
#include "core/TranscriptFormat.h"
#include "trust/Signature.h"

namespace
{
sysex::Message asCore (const juce::MidiMessage& message)
{
    return { message.getRawData(), (std::size_t) message.getRawDataSize() };
}

/** A message's bytes for its line: whole where short or asked for (--log-bytes), else
    the first ones with the length and the SHA-256 of the whole. What the device sends is
    always whole: a replay sends it back as it came. */
juce::String bytesText (const juce::MidiMessage& message, bool whole)
{
    constexpr int shownBytes = 16;
    const auto size = message.getRawDataSize();

    if (whole || size <= 2 * shownBytes)
        return TranscribingPorts::hex (message);

    static const juce::String ellipsis { juce::CharPointer_UTF8 (transcript_format::shortened) };
    trust::ImagePass digest ({}, {}); // the image's own hash, with no signature to judge
    digest.add (message.getRawData(), (std::size_t) size);
    return juce::String::toHexString (message.getRawData(), shownBytes) + ellipsis + juce::String (size) + " bytes, SHA-256 "
         + juce::String (digest.sha256Hex());
}

/** A data packet's checksum is in its words: a replay knows the packet by its index
    and checksum where its bytes are shortened. */
juce::String sentText (const juce::MidiMessage& message, bool whole)
{
    const auto core = asCore (message);
    const auto name = sysex::messageName (core);
    const auto marks = sysex::dataPacketMarks (core);
    const auto checksum = marks.has_value() ? transcript_format::checksumWord + juce::String::toHexString (marks->checksum).paddedLeft ('0', 2)
                                            : juce::String();
    return bytesText (message, whole) + (name.empty() ? juce::String() : "  (" + juce::String (name) + checksum + ")");
}

juce::String receivedText (const juce::MidiMessage& message)
{
    const auto core = asCore (message);
    const auto bytes = bytesText (message, true);

    if (const auto reply = sysex::parseHandshakeReply (core))
        return bytes + "  (handshake reply: \"" + juce::String::fromUTF8 (reply->name.data(), (int) reply->name.size())
             + "\", packets of " + juce::String (reply->packetSize) + " bytes)";

    if (sysex::isAcknowledgement (core)) return bytes + "  (acknowledgement)";
    if (sysex::isDeviceMessage (core))   return bytes + "  (the device's, not an acknowledgement: refused)";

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
        const juce::MemoryBlock bytes (message.getRawData(), (size_t) message.getRawDataSize());
        const auto now = juce::Time::getMillisecondCounterHiRes();

        // Every line so far (the last reply among them) is written before the message goes;
        // its own line is put into words while the device reads it, in its place.
        transcript.flush();

        // The driver sends the very same bytes again only when it retries.
        if (bytes == lastSent)
            transcript.noteLater (transcript_format::retry + juce::String (juce::roundToInt (now - lastSentAt)) + " ms: sending the same message again");

        const auto where = transcript.place();
        output->sendMessageNow (message);
        transcript.fill (where, transcript_format::sent + sentText (message, transcript.keepsBytes()));
        lastSent = bytes;
        lastSentAt = now;
    }

    bool lastMessageWasPaced() const override { return output->lastMessageWasPaced(); }

private:
    std::unique_ptr<MidiOutputPort> output;
    Transcript& transcript;
    const juce::String name;
    juce::MemoryBlock lastSent;
    double lastSentAt = 0.0;
};

/** Sees each message before the driver does, on the input's own thread. */
class TranscribingInput : public MidiInputPort,
                          private juce::MidiInputCallback
{
public:
    TranscribingInput (MidiPorts& ports, const juce::String& identifier, juce::MidiInputCallback& target,
                       Transcript& t, juce::String portName)
        : driver (target), transcript (t), name (std::move (portName))
    {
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
        transcript.noteLater (transcript_format::received + receivedText (message));
        driver.handleIncomingMidiMessage (source, message);
    }

    juce::MidiInputCallback& driver;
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
    if (! transcript.keepsLines())
        return ports.openOutput (identifier);

    const auto name = nameOf (ports.getOutputs(), identifier);
    auto port = ports.openOutput (identifier);
    transcript.note ((port != nullptr ? juce::String (transcript_format::openedOutput) : "could not open output \"") + name + "\"");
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
