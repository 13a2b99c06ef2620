// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLineProgram.h"

#include "core/DeviceNames.h"

#include "trust/Minisign.h"

#include "cli/Console.h"
#include "cli/FileKind.h"
#include "cli/ImagePacker.h"
#include "cli/InterruptSignal.h"
#include "cli/JsonReporter.h"
#include "cli/LogFile.h"
#include "cli/RunTranscript.h"
#include "cli/TextReporter.h"
#include "cli/UpdateRun.h"

namespace
{
// Runs one command from its arguments to its exit code. run parses them, makes the reporter and
// opens the log, in that order, since the log reports its failures through the reporter;
// runCommand then loads the trusted keys and carries out the command. What a command has to say
// goes to the reporter, and its result comes back as an exit code. Ports, inspect and pack call
// finished themselves, while update hands the reporter to its driver and returns the driver's
// code.
juce::File fileFromArgument (const std::string& path)
{
    // A relative path is resolved against the current directory; an absolute one is taken as it
    // is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

/** The output form asked for. On a terminal the progress line is redrawn in place:
    never for one device of several (--all), whose lines interleave. */
std::unique_ptr<Reporter> makeReporter (const CommandLineOptions& options, bool terminal, std::ostream& out, std::ostream& err)
{
    if (options.json)
        return std::make_unique<JsonReporter> (out, err);

    using Mode = TextReporter::Mode;
    return std::make_unique<TextReporter> (out, err, options.quiet ? Mode::quiet : terminal ? Mode::terminal : Mode::lines,
                                           &Console::terminalWidth);
}
/** The built-in keys with --trusted-key's, and --require-signature; nothing, with the
    reason and its cause, when a key file cannot be read or holds no minisign public key. */
std::optional<trust::TrustedKeys> trustedKeys (const CommandLineOptions& options, juce::String& whyNot, CheckCause& cause)
{
    constexpr size_t mostKeyFileBytes = 1 << 12; // a minisign .pub file is two short lines
    auto trusted = trust::TrustedKeys::builtIn();
    trusted.requireSignature = trusted.requireSignature || options.requireSignature;

    for (const auto& path : options.trustedKeys)
    {
        const auto file = fileFromArgument (path);
        juce::String why;
        const auto text = readRegularFile (file, mostKeyFileBytes + 1, why);

        if (! text)
        {
            whyNot = "cannot read the trusted key " + file.getFullPathName() + ": " + why;
            cause = CheckCause::trustedKeyUnreadable;
            return std::nullopt;
        }

        const auto key = text->getSize() <= mostKeyFileBytes
                             ? minisign::parsePublicKey ({ static_cast<const char*> (text->getData()), text->getSize() })
                             : std::nullopt;

        if (! key)
        {
            whyNot = "not a minisign public key: " + file.getFullPathName();
            cause = CheckCause::trustedKeyMalformed;
            return std::nullopt;
        }

        trusted.keys.push_back (*key);
    }

    return trusted;
}
} // namespace

CommandLineProgram::CommandLineProgram (MidiPorts& portsToUse, bool outputIsTerminal, std::ostream& standardOutput, std::ostream& standardError)
    : ports (portsToUse), terminal (outputIsTerminal), out (standardOutput), err (standardError)
{
}

int CommandLineProgram::run (const std::vector<std::string>& arguments)
{
    Console::keepRunningWhenOutputCloses();
    int exitCode = exitSuccess;
    const auto parsed = CommandLine::parse (arguments, out, err, exitCode);

    if (! parsed)
        return exitCode;

    const auto& options = *parsed;
    const auto reporter = makeReporter (options, terminal, out, err);
    LogFile log (options.logFile.empty() ? juce::File() : fileFromArgument (options.logFile), options.logBytes,
                 [&reporter] (const juce::String& why) { reporter->transcriptFailed (why); });

    if (log.openError().isNotEmpty())
    {
        reporter->finished (exitUsageError, log.openError());
        return exitUsageError;
    }

    RunTranscript run (log);
    return reporter->withTranscript ((ExitCode) runCommand (options, *reporter, run));
}

int CommandLineProgram::runCommand (const CommandLineOptions& options, Reporter& reporterToUse, Transcript& log)
{
    auto* const reporter = &reporterToUse;

    juce::String whyNot;
    auto cause = CheckCause::trustedKeyUnreadable;
    const auto keys = trustedKeys (options, whyNot, cause);

    if (! keys)
    {
        reporter->failedBecause (FailureReason::check (cause));
        log.note (resultLine (exitUsageError, whyNot));
        reporter->finished (exitUsageError, whyNot);
        return exitUsageError;
    }

    switch (options.command)
    {
        case CommandLineOptions::Command::ports:
        {
            PortListing listing;
            listing.outputs = portNames (ports.getOutputs());
            listing.inputs = portNames (ports.getInputs());

            if (! options.image.empty())
            {
                const auto report = ImageReport::of (fileFromArgument (options.image), 0, nullptr, *keys);

                if (! report.usable())
                {
                    reporter->finished (report.refusalCode(), report.problem());
                    return report.refusalCode();
                }

                // The ports of the devices an update finds, by the core's rule.
                const auto wanted = device_names::portNames (deviceNameText (report.check.header).toStdString());
                const auto asStrings = [] (const juce::StringArray& names)
                {
                    std::vector<std::string> strings;
                    for (const auto& name : names)
                        strings.push_back (name.toStdString());
                    return strings;
                };
                listing.imageGiven = true;
                listing.outputMatches.insertMultiple (0, false, listing.outputs.size());
                listing.inputMatches.insertMultiple (0, false, listing.inputs.size());

                for (const auto& device : device_names::devicesOf (asStrings (listing.outputs), asStrings (listing.inputs), wanted))
                {
                    listing.outputMatches.set (device.output, true);

                    if (device.input >= 0)
                        listing.inputMatches.set (device.input, true);
                }
            }

            reporter->portsListed (listing);
            reporter->finished (exitSuccess, {});
            return exitSuccess;
        }

        case CommandLineOptions::Command::inspect:
        {
            const auto report = ImageReport::of (fileFromArgument (options.image), options.packetSize, nullptr, *keys);
            reporter->imageInspected (report);

            if (report.namesWarning.isNotEmpty())
                reporter->warned (report.namesWarning + "; pack refuses such names, and the device's ports may not be found by them");
            const auto code = report.usable() ? exitSuccess : report.refusalCode();
            reporter->finished (code, report.problem());
            return code;
        }

        case CommandLineOptions::Command::update:
        {
            UpdateRequest request;
            request.image = fileFromArgument (options.image);
            request.device = juce::String::fromUTF8 (options.device.c_str());
            request.port = juce::String::fromUTF8 (options.port.c_str());
            request.expectedSha256 = juce::String (options.expectedSha256);
            request.dryRun = options.dryRun;
            request.forceDevice = options.forceDevice;
            request.keys = *keys;
            request.all = options.all;

            const InterruptSignal signals;
            UpdateRun update (ports, *reporter, [&] (const DeviceEndpoint&) { return makeReporter (options, false, out, err); },
                              InterruptSignal::flag(), log);
            return update.run (request);
        }

        case CommandLineOptions::Command::pack:
        {
            ImagePacker packer;
            packer.payload = fileFromArgument (options.payload);
            packer.output = fileFromArgument (options.output);
            packer.devices = juce::String::fromUTF8 (options.devices.c_str());
            packer.version = juce::String::fromUTF8 (options.version.c_str());
            packer.replaceExisting = options.force;

            const auto result = packer.pack();

            if (result.code == exitSuccess)
                reporter->imagePacked ({ packer.output, result.header, result.fileSize, result.sha256 });

            reporter->finished (result.code, result.error);
            return result.code;
        }
    }

    return exitUsageError;
}
