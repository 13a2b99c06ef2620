// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"
#include "cli/ExitCode.h"

#include <PelloranVersion.h>
#include <gtest/gtest.h>

#include <sstream>

namespace
{
// Checks how a list of command-line arguments becomes either a set of options or an exit code with
// text on the two streams. The tests hand their arguments to the parse helper, which puts the
// program name in front, gives CommandLine::parse two string streams in place of the real ones and
// returns what came out as one value. Where parsing succeeds the tests read the options; elsewhere
// they read the exit code and the captured text. No state passes from one call to the next, so
// cases can be added in any order.
struct Parse
{
    std::optional<CommandLineOptions> options;
    // Starts at -1, a code no test expects, so a parser that returns without setting it cannot
    // pass for a success with exit code 0.
    int exitCode = -1;
    std::string out, err;
};

Parse parse (std::vector<std::string> arguments)
{
    // The list is taken by value so that the program name can go in front, as argv[0] would; the
    // cases then hold only what a user types.
    arguments.insert (arguments.begin(), "pelloran-cli");
    std::ostringstream out, err;
    Parse p;
    p.options = CommandLine::parse (arguments, out, err, p.exitCode);
    p.out = out.str();
    p.err = err.str();
    return p;
}
} // namespace

TEST (CommandLine, EachCommandWithItsOptions)
{
    using Command = CommandLineOptions::Command;

    auto p = parse ({ "ports" });
    ASSERT_TRUE (p.options);
    EXPECT_EQ (p.options->command, Command::ports);

    p = parse ({ "inspect", "image.bin", "--packet-size", "256", "--json" });
    ASSERT_TRUE (p.options);
    EXPECT_EQ (p.options->command, Command::inspect);
    EXPECT_EQ (p.options->image, "image.bin");
    EXPECT_EQ (p.options->packetSize, 256);
    EXPECT_TRUE (p.options->json) << "output options may follow the command";

    p = parse ({ "--quiet", "--log", "run.log", "update", "image.bin", "--device", "AB-1" });
    ASSERT_TRUE (p.options);
    EXPECT_EQ (p.options->command, Command::update);
    EXPECT_EQ (p.options->device, "AB-1");
    EXPECT_EQ (p.options->logFile, "run.log");
    EXPECT_TRUE (p.options->quiet);

    p = parse ({ "update", "image.bin", "--port", "1", "--force-device", "--dry-run",
                 "--expect-sha256", std::string (64, 'A') });
    ASSERT_TRUE (p.options);
    EXPECT_EQ (p.options->port, "1");
    EXPECT_TRUE (p.options->forceDevice);
    EXPECT_TRUE (p.options->dryRun);
    EXPECT_EQ (p.options->expectedSha256, std::string (64, 'A'));

    p = parse ({ "update", "image.bin", "--all", "--device", "Bench" });
    ASSERT_TRUE (p.options);
    EXPECT_TRUE (p.options->all);
    EXPECT_EQ (p.options->device, "Bench");

    p = parse ({ "ports", "--image", "image.bin" });
    ASSERT_TRUE (p.options);
    EXPECT_EQ (p.options->command, Command::ports);
    EXPECT_EQ (p.options->image, "image.bin");

    p = parse ({ "pack", "payload.raw", "out.bin", "--devices", "A;B", "--version", "2.10", "--force" });
    ASSERT_TRUE (p.options);
    EXPECT_EQ (p.options->command, Command::pack);
    EXPECT_EQ (p.options->payload, "payload.raw");
    EXPECT_EQ (p.options->output, "out.bin");
    EXPECT_EQ (p.options->devices, "A;B");
    EXPECT_EQ (p.options->version, "2.10") << "pack's --version is the image's, not the program's";
    EXPECT_TRUE (p.options->force);

    // One FILE each time, before or after the command, as often as needed.
    p = parse ({ "--trusted-key", "a.pub", "--trusted-key", "b.pub", "inspect", "x.bin", "--trusted-key", "c.pub" });
    ASSERT_TRUE (p.options) << p.err;
    EXPECT_EQ (p.options->trustedKeys, (std::vector<std::string> { "a.pub", "b.pub", "c.pub" }));
    EXPECT_EQ (p.options->image, "x.bin");
}

TEST (CommandLine, UsageErrorsAreOneLineAndExitCodeTwo)
{
    const std::vector<std::vector<std::string>> cases {
        {},
        { "frobnicate" },
        { "inspect" },
        { "inspect", "a.bin", "--packet-size", "0" },
        { "inspect", "a.bin", "--packet-size", "65536" },
        { "inspect", "a.bin", "--packet-size", "many" },
        { "update", "a.bin", "--json", "--quiet" },
        { "update", "a.bin", "--device", "" },
        { "update", "a.bin", "--port", "" },
        { "update", "a.bin", "--device", "A", "--port", "0" },
        { "update", "a.bin", "--all", "--port", "0" },
        { "update", "a.bin", "--expect-sha256", "abc" },
        { "update", "a.bin", "--expect-sha256", std::string (63, 'a') + "g" },
        { "--json", "update", "a.bin", "--no-such-option" },
        { "pack", "p.raw", "o.bin", "--version", "1.0" },
        { "pack", "p.raw", "o.bin", "--devices", "A" },
        { "ports", "--no-such-option" },
        { "--trusted-key", "a.pub", "b.pub", "update", "x.bin" },
        { "update", "x.bin", "--trusted-key", "a.pub", "b.pub" },
    };

    for (const auto& arguments : cases)
    {
        const auto p = parse (arguments);
        const auto what = ::testing::PrintToString (arguments);
        EXPECT_FALSE (p.options) << what;
        EXPECT_EQ (p.exitCode, exitUsageError) << what;

        // With --json, standard output still ends with the result.
        const auto json = std::find (arguments.begin(), arguments.end(), "--json") != arguments.end();
        EXPECT_EQ (p.out.empty(), ! json) << what;

        if (json)
        {
            const auto result = juce::JSON::parse (juce::String (p.out));
            EXPECT_EQ (result["event"], juce::var ("result")) << p.out;
            EXPECT_EQ ((int) result["exit_code"], (int) exitUsageError) << p.out;
            EXPECT_EQ (std::count (p.out.begin(), p.out.end(), '\n'), 1) << p.out;
        }

        EXPECT_EQ (std::count (p.err.begin(), p.err.end(), '\n'), 1) << what << ": " << p.err;
        EXPECT_EQ (p.err.rfind ("pelloran-cli: ", 0), 0u) << what;
    }
}

TEST (CommandLine, MisreadWordsAreToldForWhatTheyAre)
{
    const struct { std::vector<std::string> arguments; std::string line; } cases[] {
        { { "--trusted-key", "a.pub", "b.pub", "update", "x.bin" },
          "--trusted-key takes one FILE each time: give it again for \"b.pub\" (--trusted-key a.pub --trusted-key b.pub)" },
        { { "update", "x.bin", "--trusted-key", "a.pub", "b.pub" },
          "--trusted-key takes one FILE each time: give it again for \"b.pub\" (--trusted-key a.pub --trusted-key b.pub)" },
        { { "--trusted-key", "a.pub", "updte", "x.bin" },
          "unknown command \"updte\"; the commands are ports, inspect, update, pack" },
        { { "--trusted-key", "a.pub", "update", "x.bin", "extra" }, "The following argument was not expected: extra" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parse (c.arguments).err, "pelloran-cli: " + c.line + " (pelloran-cli --help tells more)\n")
            << ::testing::PrintToString (c.arguments);
}

TEST (CommandLine, HelpAndVersionExitZero)
{
    auto p = parse ({ "--version" });
    EXPECT_FALSE (p.options);
    EXPECT_EQ (p.exitCode, 0);
    EXPECT_EQ (p.out, PELLORAN_VERSION_STRING "\n"); // the version the build was made with

    p = parse ({ "--help" });
    EXPECT_EQ (p.exitCode, 0);
    EXPECT_NE (p.out.find ("130  interrupted"), std::string::npos) << p.out;
    EXPECT_NE (p.out.find ("pack"), std::string::npos);
    EXPECT_NE (p.out.find ("--trusted-key FILE  "), std::string::npos) << "one FILE each time, as the parser takes it";
    EXPECT_EQ (p.out.find ("FILE ..."), std::string::npos) << p.out;

    p = parse ({ "update", "--help" });
    EXPECT_EQ (p.exitCode, 0);
    EXPECT_NE (p.out.find ("--device"), std::string::npos) << "the command's own help";
    EXPECT_NE (p.out.find ("6  update timeout"), std::string::npos);
}
