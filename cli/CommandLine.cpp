// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include "cli/ExitCode.h"
#include "cli/ImageDigest.h"
#include "cli/JsonReporter.h"

#include <PelloranVersion.h>

#include <CLI/CLI.hpp>

namespace
{
// Turns the argument list into CommandLineOptions with a CLI11 parser whose options write straight
// into the fields of one local object. After a good parse, the command that was parsed picks the
// enum value and the object is returned. After --help, --version or an error nothing is returned
// and exitCode holds the answer. The error path goes back to the raw arguments, through
// asksForJson and unknownCommand, because a failed parse may have stopped before it filled the
// fields.
void addImageOption (CLI::App& command, std::string& image, const char* what)
{
    // The empty type name keeps CLI11 from printing a type such as TEXT after IMAGE in the help.
    command.add_option ("IMAGE", image, what)->required()->type_name ("");
}

// A CLI11 validator answers with an empty string for a good value and with the complaint for a bad
// one. An option not given leaves its field empty, so without this check --device "" would read
// the same as no --device at all.
const CLI::Validator notEmpty ([] (const std::string& text) { return text.empty() ? std::string ("must not be empty") : std::string(); },
                               "", "not empty");

// Checks the form of the digest alone, while parsing; whether it fits the image is not known here.
const CLI::Validator sha256Text ([] (const std::string& text)
                                 {
                                     return ImageDigest::isSha256Text (juce::String::fromUTF8 (text.c_str()))
                                                ? std::string() : std::string ("must be 64 hexadecimal digits");
                                 }, "", "SHA-256");

/** --json anywhere before a "--": a failed parse still ends JSON output with its result. */
bool asksForJson (const std::vector<std::string>& arguments)
{
    // Starts at 1 to pass over the program's name. A "--" ends the options, so a "--json" after it
    // is a plain word and does not count.
    for (size_t i = 1; i < arguments.size() && arguments[i] != "--"; ++i)
        if (arguments[i] == "--json")
            return true;

    return false;
}

/** A usage error's one line, through the reporter of the form asked for. */
class UsageErrorReporter : public JsonReporter
{
public:
    UsageErrorReporter (std::ostream& o, std::ostream& e, bool asJson) : JsonReporter (o, e), json (asJson) {}

    // Ends the run's output with one message in the form asked for: with JSON through finished,
    // which carries the exit code too, otherwise as a bare error line. The hint about --help is
    // added to both.
    void tell (const std::string& what)
    {
        const auto message = juce::String::fromUTF8 (what.c_str()) + " (pelloran-cli --help tells more)";

        if (json)
            finished (exitUsageError, message);
        else
            writeErrorLine (message);
    }

private:
    const bool json;
};
/** The program's options that take a value (the word after them is no command). */
bool takesValue (const std::string& word)
{
    return word == "--log" || word == "--trusted-key";
}

/** The word where a command was expected that is none of the commands ("updte"), or
    empty: an unknown command reads as such, not as a command missing. */
std::vector<const CLI::App*> commandsOf (const CLI::App& app)
{
    // The empty filter makes CLI11 return every command that was defined. The overload without an
    // argument returns only those that were parsed, which after a failed parse may be none.
    return app.get_subcommands (std::function<bool (const CLI::App*)> {});
}

std::string commandNames (const CLI::App& app)
{
    std::string names;

    for (const auto* command : commandsOf (app))
        names += (names.empty() ? "" : ", ") + command->get_name();

    return names;
}

/** What to say for a failed parse where CLI11's own words would mislead: a word where a
    command was expected that is none of the commands ("updte"), told as an unknown
    command, not a command missing; a second file after --trusted-key's one, told as
    such. Empty for any other error. */
std::string misreadWord (const std::vector<std::string>& arguments, const CLI::App& app, const std::string& error)
{
    const auto commands = commandsOf (app);
    bool commandSeen = false;

    for (size_t i = 1; i < arguments.size(); ++i)
    {
        const auto& word = arguments[i];

        if (takesValue (word))
        {
            ++i; // its FILE
            continue;
        }

        if (word.rfind ("-", 0) == 0)
            continue;

        if (i >= 2 && arguments[i - 2] == "--trusted-key" && error.size() >= word.size()
            && error.compare (error.size() - word.size(), word.size(), word) == 0)
            return "--trusted-key takes one FILE each time: give it again for \"" + word + "\" (--trusted-key "
                   + arguments[i - 1] + " --trusted-key " + word + ")";

        if (commandSeen)
            continue;

        if (! std::any_of (commands.begin(), commands.end(), [&word] (const CLI::App* c) { return c->check_name (word); }))
            return "unknown command \"" + word + "\"; the commands are " + commandNames (app);

        commandSeen = true;
    }

    return {};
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
    app.add_option ("--trusted-key", options.trustedKeys,
                    "Also trust signatures by this minisign public key (a .pub file); one FILE each time, given again for another")
        ->type_name ("FILE")->expected (1)->allow_extra_args (false)->take_all();
    app.add_flag ("--require-signature", options.requireSignature,
                  "Refuse an image without a signature (IMAGE.minisig beside it)");
    app.add_option ("--log", options.logFile, "Append a transcript of the run to FILE (a file, or a pipe or terminal with its reader): every message sent and received, with times")->type_name ("FILE");
    app.add_flag ("--log-bytes", options.logBytes, "With --log: every message's bytes in full, not only the first with the length and SHA-256");

    auto* ports = app.add_subcommand ("ports", "List the MIDI inputs and outputs with their positions");
    ports->footer (commandFooter);
    ports->add_option ("--image", options.image, "Mark the ports of the device this image is for")->type_name ("IMAGE");

    auto* inspect = app.add_subcommand ("inspect", "Show what an image's header says, and whether the image is valid");
    inspect->footer (commandFooter);
    addImageOption (*inspect, options.image, "The firmware image file");
    inspect->add_option ("--packet-size", options.packetSize,
                         "Also show how many packets of P bytes the transfer takes, and whether the device could take it")
        ->type_name ("P")->check (CLI::Range (1, 65535));

    auto* update = app.add_subcommand ("update", "Write an image into the device it names (or the one named)");
    update->footer (commandFooter);
    addImageOption (*update, options.image, "The firmware image file");
    auto* device = update->add_option ("--device", options.device,
                                       "The device to update instead of the one the image names; its ports are \"NAME MIDI\"")
                       ->type_name ("NAME")->check (notEmpty);
    auto* port = update->add_option ("--port", options.port,
                                     "The device at this output, by its position or its name as `ports` lists them")
                     ->type_name ("ID|NAME")->check (notEmpty);
    device->excludes (port);
    update->add_flag ("--all", options.all, "Update every device of the image (or of --device) at once, then summarise")
        ->excludes (port);
    update->add_flag ("--force-device", options.forceDevice,
                      "Send even when the device names itself other than the image's devices");
    update->add_option ("--expect-sha256", options.expectedSha256,
                        "Refuse, before anything is sent, an image whose SHA-256 is not HEX")
        ->type_name ("HEX")->check (sha256Text);
    update->add_flag ("--dry-run", options.dryRun, "Check the image and find the device's ports; send nothing");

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
        const auto unknown = misreadWord (arguments, app, e.what());
        UsageErrorReporter (out, err, asksForJson (arguments))
            .tell (unknown.empty() ? std::string (e.what()) : unknown);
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
