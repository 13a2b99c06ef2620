// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/CommandLine.h"
#include "cli/ExitCode.h"
#include "ports/MidiPorts.h"

#include <iostream>

class Transcript;
class Reporter;

/** pelloran-cli: parses the command line, picks the output form and runs the command
    on the given ports. Needs the framework's message manager (update runs its loop). */
class CommandLineProgram
{
public:
    CommandLineProgram (MidiPorts& ports, bool outputIsTerminal,
                        std::ostream& out = std::cout, std::ostream& err = std::cerr);

    /** Runs the command the arguments name (the program's name first); returns the exit code. */
    int run (const std::vector<std::string>& arguments);

private:
    int runCommand (const CommandLineOptions& options, Reporter& reporter, Transcript& log);

    MidiPorts& ports;
    const bool terminal;
    std::ostream& out;
    std::ostream& err;
};
