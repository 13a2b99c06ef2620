// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

/** What the command line asks for. */
struct CommandLineOptions
{
    enum class Command { ports, inspect, update, pack };

    Command command = Command::ports;
    std::vector<std::string> trustedKeys; // --trusted-key FILE, each a minisign public key
    bool requireSignature = false;
    std::string image, payload, output, device, port, devices, version, logFile, expectedSha256;
    bool logBytes = false;      // --log-bytes: every message in the transcript whole
    int packetSize = 0;
    bool json = false, quiet = false, force = false, dryRun = false, forceDevice = false, all = false;
};

/** The program's command line, parsed with CLI11: the commands, their options and help. */
class CommandLine
{
public:
    /** Parses the arguments (the program's name first). Returns the options to run, or
        the exit code when the parse itself is the answer: 0 after --help or --version
        (written to out), the usage error's code after one line on err (and, when --json
        was asked for, a JSON result line on out). */
    static std::optional<CommandLineOptions> parse (const std::vector<std::string>& arguments,
                                                    std::ostream& out, std::ostream& err, int& exitCode);
};
