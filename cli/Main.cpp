// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLineProgram.h"
#include "cli/Console.h"
#include "transfer/UnderWine.h"

#include <cstdio>
#include <optional>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

int main (int argc, char* argv[])
{
    // The message loop that update runs; no window is ever made.
    const juce::ScopedJuceInitialiser_GUI framework;
    std::optional<Console::Utf8Output> utf8 { std::in_place };
    Console::keepLibraryMessagesOff();
    const auto code = CommandLineProgram (MidiPorts::system(), Console::outputIsTerminal()).run (Console::arguments (argc, argv));

   #if JUCE_WINDOWS
    // Wine 8 crashes as a process that used its ALSA MIDI driver shuts it down (its
    // notification thread is left in the unloaded library): the exit code would be
    // the crash's, not the verdict. Ending at once, with the output written and the
    // console as it was, skips that shutting down.
    if (isRunningUnderWine())
    {
        utf8.reset();
        std::fflush (stdout);
        std::fflush (stderr);
        TerminateProcess (GetCurrentProcess(), (UINT) code);
    }
   #endif

    return code;
}
