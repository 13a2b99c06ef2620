// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedDevice.h"

#include "core/WireFormat.h"

namespace
{
using wire::universalNonRealTime;
using wire::deviceId;
// Bounds the buffer that answerStart allocates from a length the sender chose.
constexpr juce::uint32 largestPayload = 512u * 1024u * 1024u;

juce::MidiMessage sysEx (std::initializer_list<juce::uint8> data)
{
    const std::vector<juce::uint8> bytes (data);
    return juce::MidiMessage::createSysExMessage (bytes.data(), (int) bytes.size());
}

bool allNibbles (const juce::uint8* data, int count)
{
    for (int i = 0; i < count; ++i)
        if (data[i] > 0x0f)
            return false;

    return true;
}

// Within a byte the high nibble comes first: 1 2 0 3 0 0 0 0 gives 0x12 + (0x03 << 8) = 0x0312.
// The caller has to run allNibbles first, as a value above 0x0f would spill into its neighbour's
// bits.
juce::uint32 fromNibbles (const juce::uint8* nibbles) // 8 nibbles, least significant byte first
{
    juce::uint32 value = 0;

    for (int byte = 0; byte < 4; ++byte)
        value |= (juce::uint32) ((nibbles[2 * byte] << 4) | nibbles[2 * byte + 1]) << (8 * byte);

    return value;
}
} // namespace

SimulatedDevice::SimulatedDevice (juce::String deviceName, juce::uint16 size)
    : name (std::move (deviceName)), packetSize (size)
{
}

//==============================================================================
void SimulatedDevice::setPacketSize (juce::uint16 size)      { std::lock_guard<std::mutex> g (mutex); packetSize = size; }
juce::uint16 SimulatedDevice::getPacketSize() const          { std::lock_guard<std::mutex> g (mutex); return packetSize; }
void SimulatedDevice::setReplyDelayMs (int milliseconds)     { std::lock_guard<std::mutex> g (mutex); replyDelayMs = juce::jmax (0, milliseconds); }
int SimulatedDevice::getReplyDelayMs() const                 { std::lock_guard<std::mutex> g (mutex); return replyDelayMs; }
void SimulatedDevice::setFaults (std::vector<Fault> list)    { std::lock_guard<std::mutex> g (mutex); faults = std::move (list); }
void SimulatedDevice::addFault (const Fault& fault)          { std::lock_guard<std::mutex> g (mutex); faults.push_back (fault); }
void SimulatedDevice::setRecordWire (bool shouldRecord)      { std::lock_guard<std::mutex> g (mutex); recordWire = shouldRecord; }
void SimulatedDevice::setConnected (bool shouldBeConnected)  { connected = shouldBeConnected; }
void SimulatedDevice::setRecording (std::shared_ptr<RecordedDevice> r) { std::lock_guard<std::mutex> g (mutex); recording = std::move (r); }
void SimulatedDevice::setOnComplete (std::function<void (const std::vector<juce::uint8>&)> callback)
{
    std::lock_guard<std::mutex> g (mutex);
    onComplete = std::move (callback);
}

// takeFault leaves used-up entries in the list with times at 0; they are left out here.
std::vector<Fault> SimulatedDevice::getPendingFaults() const
{
    std::lock_guard<std::mutex> g (mutex);
    std::vector<Fault> pending;

    for (const auto& fault : faults)
        if (fault.times > 0)
            pending.push_back (fault);

    return pending;
}

// Forgets what was received but keeps the settings, the faults and the callback. With
// transferPacketSize back at 0, answerStart refuses until a new handshake.
void SimulatedDevice::clearReceived()
{
    std::lock_guard<std::mutex> g (mutex);
    wireLog.clear();
    payload.clear();
    // clear keeps the allocation, which can be as large as largestPayload; this asks for it to be
    // given back.
    payload.shrink_to_fit();
    started = complete = false;
    announcedLength = announcedPackets = 0;
    transferPacketSize = 0;
    packetsTaken = packetsRefused = handshakes = 0;
}

std::vector<juce::MidiMessage> SimulatedDevice::getWireLog() const { std::lock_guard<std::mutex> g (mutex); return wireLog; }
std::vector<juce::uint8> SimulatedDevice::getPayload() const       { std::lock_guard<std::mutex> g (mutex); return payload; }
juce::uint32 SimulatedDevice::getAnnouncedLength() const           { std::lock_guard<std::mutex> g (mutex); return announcedLength; }
juce::uint32 SimulatedDevice::getAnnouncedPacketCount() const      { std::lock_guard<std::mutex> g (mutex); return announcedPackets; }
int SimulatedDevice::getPacketsTaken() const                       { std::lock_guard<std::mutex> g (mutex); return packetsTaken; }
int SimulatedDevice::getPacketsRefused() const                     { std::lock_guard<std::mutex> g (mutex); return packetsRefused; }
int SimulatedDevice::getHandshakes() const                         { std::lock_guard<std::mutex> g (mutex); return handshakes; }
juce::uint64 SimulatedDevice::getPayloadDigest() const
{
    std::lock_guard<std::mutex> g (mutex);
    return digest (payload.data(), payload.size());
}

// Mixes in one byte at a time and carries nothing but the hash, so a long payload can be digested
// in pieces by passing one result as the next call's previous.
juce::uint64 SimulatedDevice::digest (const juce::uint8* data, size_t size, juce::uint64 previous)
{
    auto hash = previous;

    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 0x100000001b3ull;

    return hash;
}

bool SimulatedDevice::isComplete() const                           { std::lock_guard<std::mutex> g (mutex); return complete; }

juce::StringArray SimulatedDevice::getWireSummary() const
{
    juce::StringArray words;

    // getWireLog takes the mutex and returns a copy, so this method must not hold the mutex
    // itself; one thread cannot lock a std::mutex twice.
    for (const auto& message : getWireLog())
    {
        const auto* data = message.getSysExData();
        const auto size = message.isSysEx() ? message.getSysExDataSize() : 0;

        if (size < 3 || data[1] != deviceId)
            words.add ("other");
        else if (data[2] == wire::opHandshake)
            words.add ("handshake");
        else if (data[2] == wire::opStart)
            words.add ("start");
        else if (data[2] == wire::opData && size >= 4)
            words.add ("data " + juce::String (data[3]));
        else if (data[2] == wire::opEnd)
            words.add ("end");
        else
            words.add ("other");
    }

    return words;
}

//==============================================================================
juce::MidiMessage SimulatedDevice::makeHandshakeReply (const juce::String& deviceName, juce::uint16 size)
{
    // Starts as zeros, so a short name is followed by zeros; one that fills the field has no
    // terminator.
    juce::uint8 data[wire::handshakeReplySize] {};
    data[0] = universalNonRealTime;
    data[1] = deviceId;
    data[2] = wire::opHandshake;

    const auto utf8 = deviceName.toRawUTF8();

    for (int i = 0; i < wire::deviceNameSize && utf8[i] != 0; ++i)
        data[wire::replyNameOffset + i] = (juce::uint8) (utf8[i] & 0x7f); // SysEx data bytes stay below 0x80

    data[wire::replyPacketSizeOffset - wire::replyUninterpreted] = 0x01; // bytes the updater does not interpret
    auto* sizeNibbles = data + wire::replyPacketSizeOffset;
    // Low byte first, and the high nibble first within a byte: 256 = 0x0100 is sent as 0 0 0 1.
    sizeNibbles[0] = (juce::uint8) ((size >> 4) & 0x0f);
    sizeNibbles[1] = (juce::uint8) (size & 0x0f);
    sizeNibbles[2] = (juce::uint8) ((size >> 12) & 0x0f);
    sizeNibbles[3] = (juce::uint8) ((size >> 8) & 0x0f);
    return juce::MidiMessage::createSysExMessage (data, (int) sizeof (data));
}

juce::MidiMessage SimulatedDevice::makeAcknowledgement()         { return sysEx ({ universalNonRealTime, deviceId, wire::opReply, wire::acknowledge }); }
juce::MidiMessage SimulatedDevice::makeNegativeAcknowledgement() { return sysEx ({ universalNonRealTime, deviceId, wire::opReply, 0x7e }); }

std::vector<juce::MidiMessage> SimulatedDevice::makeGarbage()
{
    // The SysEx is an acknowledgement but for its device id, so an updater that skips the id would
    // take it for the real one.
    return { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
             juce::MidiMessage::midiClock(),
             sysEx ({ universalNonRealTime, (juce::uint8) (deviceId + 1), wire::opReply, wire::acknowledge }) };
}

//==============================================================================
std::vector<SimulatedDevice::TimedReply> SimulatedDevice::answer (const juce::MidiMessage& message)
{
    std::vector<TimedReply> timed;

    {
        std::unique_lock<std::mutex> g (mutex);

        if (recording != nullptr)
        {
            if (! connected)
                return {};

            if (recordWire)
                wireLog.push_back (message);

            const auto played = recording->receive (message.getRawData(), (size_t) message.getRawDataSize());

            for (const auto& reply : played.replies)
                timed.push_back ({ juce::MidiMessage (reply.bytes.data(), (int) reply.bytes.size()), reply.delayMs });

            if (played.goesAway)
                connected = false;

            return timed;
        }
    }

    const auto delay = (double) getReplyDelayMs();

    for (auto& reply : receive (message))
        timed.push_back ({ std::move (reply), delay });

    return timed;
}

//==============================================================================
std::vector<juce::MidiMessage> SimulatedDevice::receive (const juce::MidiMessage& message)
{
    if (! connected)
        return {};

    bool completedNow = false;
    std::vector<juce::MidiMessage> replies;
    std::vector<juce::uint8> completedPayload;
    std::function<void (const std::vector<juce::uint8>&)> callback;

    {
        std::lock_guard<std::mutex> g (mutex);
        replies = receiveLocked (message, completedNow);

        if (completedNow && onComplete != nullptr)
        {
            // Copied under the mutex and used after it is released, so the callback can call this
            // device's getters without a deadlock. It runs before the replies are returned, so its
            // work is done before the sender can get the acknowledgement.
            completedPayload = payload;
            callback = onComplete;
        }
    }

    if (callback != nullptr)
        callback (completedPayload);

    return replies;
}

std::vector<juce::MidiMessage> SimulatedDevice::receiveLocked (const juce::MidiMessage& message, bool& completedNow)
{
    if (recordWire)
        wireLog.push_back (message);

    if (! message.isSysEx())
        return {};

    const auto* data = message.getSysExData();
    const auto size = message.getSysExDataSize();

    if (size < 3 || data[1] != deviceId)
        return {};

    FaultPhase phase;

    switch (data[2])
    {
        case wire::opHandshake: phase = FaultPhase::handshake; break;
        case wire::opStart:     phase = FaultPhase::start; break;
        case wire::opData:      phase = FaultPhase::data; break;
        case wire::opEnd:       phase = FaultPhase::end; break;
        default:   return { makeNegativeAcknowledgement() };
    }

    const auto packet = phase == FaultPhase::data ? packetOf (data, size) : -1;
    FaultAction action;
    const auto faulty = takeFault (phase, packet, action);

    if (faulty)
    {
        switch (action)
        {
            case FaultAction::nak:    return { makeNegativeAcknowledgement() };
            case FaultAction::silent: return {};
            case FaultAction::echo:   return { message };
            case FaultAction::wrong:  return { phase == FaultPhase::handshake ? makeAcknowledgement()
                                                                               : makeHandshakeReply (name, packetSize) };
            case FaultAction::vanish: connected = false; return {};
            case FaultAction::garbage: return makeGarbage();
            case FaultAction::noise:
            case FaultAction::twice:
            case FaultAction::restart:
            default: break;
        }
    }

    juce::MidiMessage reply;

    switch (phase)
    {
        case FaultPhase::handshake: reply = answerHandshake(); break;
        case FaultPhase::start:     reply = answerStart (data, size); break;
        case FaultPhase::data:      reply = answerData (data, size, packet); break;
        case FaultPhase::end:
            reply = answerEnd (data, size);
            completedNow = complete;
            break;
    }

    if (faulty && action == FaultAction::twice)
        return { reply, reply };

    // Its ports leave the lists now; the reply already given is still delivered.
    if (faulty && action == FaultAction::restart)
        connected = false;

    if (faulty && action == FaultAction::noise)
    {
        auto replies = makeGarbage();
        replies.push_back (reply);
        return replies;
    }

    return { reply };
}

// The first matching entry is used up by one, and a request takes one fault at most. With
// "nak:data:3:2,silent:data:3" packet 3 is refused twice, then ignored once, then handled
// normally.
bool SimulatedDevice::takeFault (FaultPhase phase, int packet, FaultAction& action)
{
    for (auto& fault : faults)
    {
        if (fault.times > 0 && fault.phase == phase && (fault.packet < 0 || fault.packet == packet))
        {
            --fault.times;
            action = fault.action;
            return true;
        }
    }

    return false;
}

// The message carries just the low bits of the packet's index, so the full one is worked out from
// packetsTaken: the next packet expected, or else the one before it, sent again. Anything else is
// -1, which answerData refuses. Without this a fault set for a high index would not find its
// packet.
int SimulatedDevice::packetOf (const juce::uint8* data, int size) const
{
    if (size < 4)
        return -1;

    if ((packetsTaken & wire::packetIndexMask) == data[3])
        return packetsTaken;

    if (packetsTaken > 0 && ((packetsTaken - 1) & wire::packetIndexMask) == data[3])
        return packetsTaken - 1;

    return -1;
}

// A handshake drops any transfer under way. The packet size is fixed here for the whole transfer,
// so a later setPacketSize applies from the next handshake. packetsRefused is not reset and counts
// on across transfers.
juce::MidiMessage SimulatedDevice::answerHandshake()
{
    ++handshakes;
    started = complete = false;
    payload.clear();
    announcedLength = announcedPackets = 0;
    packetsTaken = 0;
    transferPacketSize = packetSize;
    return makeHandshakeReply (name, packetSize);
}

juce::MidiMessage SimulatedDevice::answerStart (const juce::uint8* data, int size)
{
    // Three header bytes, 8 nibbles of length and 8 of packet count make 19. transferPacketSize is
    // 0 before a handshake and also when the device reports a packet size of 0; the test keeps
    // that out of the division below.
    if (size != 19 || ! allNibbles (data + 3, 16) || transferPacketSize == 0)
        return makeNegativeAcknowledgement();

    const auto length = fromNibbles (data + 3);
    const auto count = fromNibbles (data + 11);
    // Rounds up, in 64 bits so that the sum cannot wrap: 513 bytes in packets of 256 give 768 /
    // 256 = 3, and 0 bytes give 0.
    const auto expectedCount = (juce::uint32) (((juce::uint64) length + transferPacketSize - 1) / transferPacketSize);

    if (count != expectedCount || count > 0xffff || length > largestPayload)
        return makeNegativeAcknowledgement();

    started = true;
    complete = false;
    announcedLength = length;
    announcedPackets = count;
    packetsTaken = 0;
    payload.assign (length, 0);
    return makeAcknowledgement();
}

juce::MidiMessage SimulatedDevice::answerData (const juce::uint8* data, int size, int packet)
{
    const auto nibbleCount = 2 * (int) transferPacketSize;
    auto refuse = [this]
    {
        ++packetsRefused;
        return makeNegativeAcknowledgement();
    };

    // Three header bytes, the index, two nibbles for each byte and two for the checksum: 518 for
    // packets of 256. The last packet has the full size too, with filler after the payload's end.
    if (! started || size != nibbleCount + 6 || ! allNibbles (data + 4, nibbleCount + 2))
        return refuse();

    juce::uint8 sum = 0;

    // Adds up the nibbles, not the bytes they form, filler included, modulo 256: bytes 0x12 and
    // 0x34 give 1 + 2 + 3 + 4 = 0x0a, sent as 0 and 0x0a.
    for (int i = 0; i < nibbleCount; ++i)
        sum = (juce::uint8) (sum + data[4 + i]);

    if (sum != (juce::uint8) ((data[4 + nibbleCount] << 4) | data[5 + nibbleCount]))
        return refuse();

    const auto first = (juce::uint64) (juce::uint32) packet * transferPacketSize;
    // The payload bytes in this packet: of 513 in packets of 256, packet 2 starts at 512 and holds
    // 1. For a packet of -1 the start lies far past the end, and the limit gives 0 instead of a
    // negative count.
    const auto count = (int) juce::jlimit<juce::int64> (0, transferPacketSize, (juce::int64) announcedLength - (juce::int64) first);
    auto byteAt = [data] (int i) { return (juce::uint8) ((data[4 + 2 * i] << 4) | data[5 + 2 * i]); };

    if (packet >= 0 && packet == packetsTaken && (juce::uint32) packet < announcedPackets)
    {
        for (int i = 0; i < count; ++i)
            payload[(size_t) first + (size_t) i] = byteAt (i);

        ++packetsTaken;
        return makeAcknowledgement();
    }

    if (packet >= 0 && packet == packetsTaken - 1)
    {
        // Sent again after it was taken (its acknowledgement went missing): the same bytes are welcome.
        for (int i = 0; i < count; ++i)
            if (payload[(size_t) first + (size_t) i] != byteAt (i))
                return refuse();

        return makeAcknowledgement();
    }

    return refuse();
}

juce::MidiMessage SimulatedDevice::answerEnd (const juce::uint8* data, int size)
{
    // Refused until the announced number of packets is in. For an empty payload that number is 0,
    // so the end may follow the start at once.
    if (size != 4 || data[3] != wire::endMarker || ! started || (juce::uint32) packetsTaken != announcedPackets)
        return makeNegativeAcknowledgement();

    complete = true;
    return makeAcknowledgement();
}
