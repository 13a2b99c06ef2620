// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TransferRig.h"

#include <gtest/gtest.h>

void TestOwner::pressUpdate (const juce::File& file)
{
    driver.beginUpdate (LoadedFirmware::read (file));
}

bool TestOwner::mayTakeStep (TransferCommand step) const
{
    if (! drive)
        return false;

    if (beforeAct)
        beforeAct (step);

    return true;
}

void TestOwner::handleTransferCommand (TransferCommand commandId)
{
    commands.push_back (commandId);
    progressSeen.push_back (driver.progress.load());

    // A step's beforeAct runs in mayTakeStep, just before the driver takes it.
    if (drive && beforeAct && ! isStepCommand (commandId))
        beforeAct (commandId);
}

void TestOwner::handleTransferResult (const UpdateResult& result)
{
    const auto recorded = result.outcome == UpdateOutcome::success ? commandUpdateSucceeded
                        : result.outcome == UpdateOutcome::timeout ? commandUpdateTimeout
                        : result.outcome == UpdateOutcome::deviceNotFound ? commandDeviceNotFound
                                                                          : commandUpdateError;
    commands.push_back (recorded);
    resultsReceived.push_back (result);
    progressSeen.push_back (driver.progress.load());

    if (drive && beforeAct)
        beforeAct (recorded);
}

std::vector<int> TestOwner::results() const
{
    std::vector<int> found;

    for (auto c : commands)
        if (isResultCommand (c))
            found.push_back (c);

    return found;
}

juce::String TestOwner::commandText() const
{
    return ::commandText (commands);
}

// These are the commands for which handleTransferCommand leaves beforeAct to mayTakeStep, so that
// the hook does not run twice for one step.
bool isStepCommand (int commandId)
{
    return commandId == commandSendStart || commandId == commandSendNextPacket || commandId == commandReset;
}

bool isResultCommand (int commandId)
{
    return commandId == commandUpdateSucceeded || commandId == commandUpdateError
        || commandId == commandUpdateTimeout || commandId == commandDeviceNotFound;
}

juce::String commandText (const std::vector<int>& commandIds)
{
    juce::StringArray words;

    for (auto c : commandIds)
        words.add (commandName (c));

    return words.joinIntoString (" ");
}

juce::String commandName (int commandId)
{
    switch (commandId)
    {
        case commandUpdateSucceeded: return "Succeeded";
        case commandUpdateError:     return "Error";
        case commandUpdateTimeout:   return "Timeout";
        case commandDeviceNotFound:  return "NotFound";
        case commandShowProgress:    return "ShowProgress";
        case commandSendStart:       return "SendStart";
        case commandSendNextPacket:  return "SendNext";
        case commandReset:           return "Reset";
        default:                     return "Command" + juce::String (commandId);
    }
}

// Reads SysEx data bytes 3 to 18, so the message must hold at least 19 of them.
std::pair<juce::uint32, juce::uint32> decodeStart (const juce::MidiMessage& message)
{
    const auto* d = message.getSysExData();
    auto word = [d] (int at)
    {
        // Each byte travels as two nibbles, high one first, and the lowest byte of the word leads.
        // 300 is 0x12C, sent as 2, 12, 0, 1 and four zeros.
        juce::uint32 v = 0;
        for (int b = 0; b < 4; ++b)
            v |= (juce::uint32) ((d[at + 2 * b] << 4) | d[at + 2 * b + 1]) << (8 * b);
        return v;
    };
    return { word (3), word (11) };
}

juce::String expandRepeats (const juce::String& text)
{
    juce::StringArray out;

    for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
    {
        if (word.isEmpty())
            continue;

        // The last star counts, so "a*b*2" gives "a*b a*b". A word that begins with its only star
        // is kept as it is, and "a*0" adds nothing.
        const auto star = word.lastIndexOfChar ('*');

        if (star > 0)
            for (int i = 0; i < word.substring (star + 1).getIntValue(); ++i)
                out.add (word.substring (0, star));
        else
            out.add (word);
    }

    return out.joinIntoString (" ");
}

//==============================================================================
CapturingLogger::CapturingLogger() : previous (juce::Logger::getCurrentLogger())
{
    juce::Logger::setCurrentLogger (this);
}

CapturingLogger::~CapturingLogger()
{
    // Must happen before the base destructor, as a logger may not be current while it is
    // destroyed. Nested loggers have to go in reverse order for the right one to return.
    juce::Logger::setCurrentLogger (previous);
}

//==============================================================================
TransferRig::TransferRig (juce::uint16 packetSize, const juce::String& deviceName, bool addDevice)
    : device (std::make_shared<SimulatedDevice> (deviceName, packetSize))
{
    device->setRecordWire (true); // the driver tests read what reached the device

    // Every message the driver sends is sent with the 5000 ms time-out running.
    ports.beforeSending = [this] (const juce::MidiMessage&)
    {
        ++sends;
        EXPECT_TRUE (driver().isTimerRunning()) << "send " << sends;
        EXPECT_EQ (driver().getTimerInterval(), 5000) << "send " << sends;
    };

    if (addDevice)
        ports.addDevice (device);

    owner = std::make_unique<TestOwner> (ports);
    owner->beforeAct = [this] (int) { ports.waitUntilIdle(); };
}

TransferRig::~TransferRig()
{
    owner.reset(); // closes the driver's ports before the simulated ones go
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1); // drop commands left for it
}

void TransferRig::settle()
{
    // One quiet round is not enough, since a dispatched command may set off another; a new command
    // or a busy port starts the count again. The cap of 20000 rounds of 2 ms ends a run that never
    // calms down after at least 40 seconds.
    int quietRounds = 0;

    for (int round = 0; round < 20000 && quietRounds < 3; ++round)
    {
        ports.waitUntilIdle();
        const auto before = owner->commands.size();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        quietRounds = (owner->commands.size() == before && ports.isIdle()) ? quietRounds + 1 : 0;
    }
}

void TransferRig::runToEnd (int maxTicks)
{
    settle();

    while (! owner->hasResult() && driver().getSession().state() != stateIdle && ticks < maxTicks)
    {
        driver().timerCallback();
        ++ticks;
        settle();
    }
}

void TransferRig::start (const std::vector<juce::uint8>& payload, const juce::String& names)
{
    // Kept in a member because the file is deleted with its ScopedImageFile; it stays on disk
    // until the next start or the end of the rig.
    image = std::make_unique<ScopedImageFile> (ImageBuilder().payload (payload).names (names).build());
    owner->pressUpdate (image->file);
    settle();
}

void TransferRig::transfer (const std::vector<juce::uint8>& payload, const juce::String& names, int maxTicks)
{
    start (payload, names);
    runToEnd (maxTicks);
}

juce::String TransferRig::wireText (const SimulatedDevice& simulated)
{
    juce::StringArray words;

    for (const auto& word : simulated.getWireSummary())
    {
        if (word == "handshake")          words.add ("hs");
        else if (word.startsWith ("data ")) words.add ("d" + word.substring (5));
        else                              words.add (word);
    }

    return words.joinIntoString (" ");
}
