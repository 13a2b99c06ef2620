// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** Where an update's transcript goes (--log FILE): each line as it happens, with the time.
    May be called from any thread. */
class Transcript
{
public:
    virtual ~Transcript() = default;
    virtual void note (const juce::String& line) = 0;

    /** False when every line would be dropped: then nobody need make one. */
    virtual bool keepsLines() const noexcept { return true; }

    /** True where each message is wanted whole (--log-bytes), not shortened. */
    virtual bool keepsBytes() const noexcept { return false; }

    /** A transcript that keeps nothing. */
    static Transcript& none();
};
