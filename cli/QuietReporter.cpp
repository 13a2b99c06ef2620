// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/QuietReporter.h"

// Writes a failed command's message to standard error; success prints nothing.
void QuietReporter::finished (ExitCode code, const juce::String& message)
{
    if (code != exitSuccess)
        writeErrorLine (message);
}
