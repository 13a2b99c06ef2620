// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLineProgram.h"
#include "cli/Console.h"

namespace
{
int runProgram (int argc, char* argv[])
{
    // The message loop that update runs; no window is ever made.
    const juce::ScopedJuceInitialiser_GUI framework;
    const Console::Utf8Output utf8;
    MidiPorts::keepLibraryMessagesOff(); // errors stay the program's one line
    return CommandLineProgram (MidiPorts::system(), Console::outputIsTerminal()).run (Console::arguments (argc, argv));
}
} // namespace

int main (int argc, char* argv[])
{
    MidiPorts::endProgram (runProgram (argc, argv)); // the framework shut down, every file closed
}
