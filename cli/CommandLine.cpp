// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include "cli/ExitCode.h"

#include <PelloranVersion.h>

#include <CLI/CLI.hpp>

namespace
{
void addImageOption (CLI::App& command, std::string& image, const char* what)
{
    command.add_option ("IMAGE", image, what)->required()->type_name ("");
}
} // namespace

std::optional<CommandLineOptions> CommandLine::parse (const std::vector<std::string>& arguments,
                                                      std::ostream& out, std::ostream& err, int& exitCode)
{
    CommandLineOptions options;
    const auto footer = exitCodeTable().trimEnd().toStdString();
    const auto commandFooter = "The program's options (--json, --quiet, --log FILE) may also follow the command.\n\n" + footer;

    CLI::App app ("Writes firmware into a device over MIDI SysEx, from scripts and terminals: the\n"
                  "same image check, messages, retries and time-outs as the Pelloran window.",
                  "pelloran-cli");
    app.footer (footer);
    app.set_version_flag ("--version", PELLORAN_VERSION_STRING, "Print the version and exit");
    app.require_subcommand (1);
    app.fallthrough(); // the output options may also follow the command

    auto* json = app.add_flag ("--json", options.json, "One JSON object a line for every event, nothing else on standard output");
    auto* quiet = app.add_flag ("--quiet", options.quiet, "Print nothing but errors");
    json->excludes (quiet);
    app.add_option ("--log", options.logFile, "Append the protocol log lines to FILE")->type_name ("FILE");

    auto* ports = app.add_subcommand ("ports", "List the MIDI inputs and outputs with their positions");
    ports->footer (commandFooter);

    auto* inspect = app.add_subcommand ("inspect", "Show what an image's header says, and whether the image is valid");
    inspect->footer (commandFooter);
    addImageOption (*inspect, options.image, "The firmware image file");
    inspect->add_option ("--packet-size", options.packetSize,
                         "Also show how many packets of P bytes the transfer takes, and whether the device could take it")
        ->type_name ("P")->check (CLI::Range (1, 65535));

    auto* update = app.add_subcommand ("update", "Write an image into the device it names (or the one named)");
    update->footer (commandFooter);
    addImageOption (*update, options.image, "The firmware image file");
    update->add_option ("--device", options.device,
                        "The device to update instead of the one the image names; its ports are \"NAME MIDI\"")
        ->type_name ("NAME");

    auto* pack = app.add_subcommand ("pack", "Write a valid image from a raw payload");
    pack->footer (commandFooter);
    pack->add_option ("PAYLOAD", options.payload, "The raw payload file")->required()->type_name ("");
    pack->add_option ("OUT", options.output, "The image file to write")->required()->type_name ("");
    pack->add_option ("--devices", options.devices, "The device name, or two names separated by \";\" (16 bytes at most)")
        ->type_name ("\"A;B\"")->required();
    pack->add_option ("--version", options.version, "The firmware version, each number 0 to 255")
        ->type_name ("MAJOR.MINOR")->required();
    pack->add_flag ("--force", options.force, "Replace OUT if it exists");

    std::vector<const char*> argv;

    for (const auto& a : arguments)
        argv.push_back (a.c_str());

    try
    {
        app.parse ((int) argv.size(), argv.data());
    }
    catch (const CLI::Success& e) // --help, --version
    {
        exitCode = app.exit (e, out, err);
        return std::nullopt;
    }
    catch (const CLI::ParseError& e)
    {
        err << "pelloran-cli: " << e.what() << " (pelloran-cli --help tells more)" << std::endl;
        exitCode = exitUsageError;
        return std::nullopt;
    }

    if (inspect->parsed())      options.command = CommandLineOptions::Command::inspect;
    else if (update->parsed())  options.command = CommandLineOptions::Command::update;
    else if (pack->parsed())    options.command = CommandLineOptions::Command::pack;
    else                        options.command = CommandLineOptions::Command::ports;

    exitCode = exitSuccess;
    return options;
}
