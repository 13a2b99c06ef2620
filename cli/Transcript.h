// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** Where an update's transcript goes (--log FILE): each line as it happens, with the time.
    May be called from any thread. */
class Transcript
{
public:
    virtual ~Transcript() = default;
    /** The line, and every line held before it, written out now. */
    virtual void note (const juce::String& line) = 0;
    /** A line that may wait for the next note() to go out with it: what arrives between
        two messages sent (a reply, the driver's own lines). */
    virtual void noteLater (const juce::String& line) { note (line); }

    /** A line's place and time, now, for text that comes later (fill): a message's line,
        put into words once the message is on its way, while the device reads it. */
    virtual juce::int64 place() { return -1; }
    virtual void fill (juce::int64 /*place*/, const juce::String& line) { note (line); }
    /** Every line held so far written out now, in one write. */
    virtual void flush() {}

    /** False when every line would be dropped: then nobody need make one. */
    virtual bool keepsLines() const noexcept { return true; }

    /** The framework's log lines (the driver's own) since the last take. A driver writes
        them on the message thread just before its next step: with several devices, the
        transcript of the device whose step comes next takes them as its own. */
    virtual juce::StringArray takeFrameworkLines() { return {}; }

    /** True where each message is wanted whole (--log-bytes), not shortened. */
    virtual bool keepsBytes() const noexcept { return false; }

    /** A transcript that keeps nothing. */
    static Transcript& none();
};
