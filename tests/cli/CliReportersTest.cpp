// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JsonReporter.h"
#include "cli/TextReporter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

namespace
{
// Counts every packet as 256 bytes, so the expected rates and times below follow from the packet
// numbers and the seconds alone.
TransferProgress progressOf (juce::uint32 done, juce::uint32 packets, double seconds = 1.0)
{
    TransferProgress p;
    p.packetsDone = done;
    p.packets = packets;
    p.bytes = (juce::uint64) packets * 256;
    p.bytesDone = (juce::uint64) done * 256;
    p.seconds = seconds;
    return p;
}

/** Runs a whole transfer of `packets` through a reporter, as the update driver reports it. */
void playTransfer (Reporter& reporter, juce::uint32 packets)
{
    reporter.devicePortsFound ({ { "AB-1 MIDI" }, { "AB-1 MIDI" }, { "AB-1 MIDI" }, {} });
    reporter.transferStarted ({ 256, packets, packets * 256 });

    // Both ends are included: the reporter gets packets + 1 calls, the first at 0% and the last at
    // 100%.
    for (juce::uint32 done = 0; done <= packets; ++done)
        reporter.transferProgressed (progressOf (done, packets));

    reporter.finished (exitSuccess, "Update succeed");
}

// Newlines are exempt because they end the reporters' lines. Where char is signed, bytes from 0x80
// up are negative and count as control characters too, so use this on ASCII output.
bool hasControlCharacters (const std::string& text)
{
    return std::any_of (text.begin(), text.end(), [] (char c) { return (c < 0x20 && c != '\n') || c == 0x7f; });
}
} // namespace

TEST (CliReporters, ProgressLineShowsBarPercentPacketsRateAndTimeLeft)
{
    EXPECT_EQ (TextReporter::progressLine (progressOf (0, 4, 0.0)),
               "[------------------------]   0%  0/4 packets  0 B/s  --:-- left");
    EXPECT_EQ (TextReporter::progressLine (progressOf (2, 4, 1.0)),
               "[############------------]  50%  2/4 packets  512 B/s  0:01 left");
    EXPECT_EQ (TextReporter::progressLine (progressOf (4000, 8000, 1.0)),
               "[############------------]  50%  4000/8000 packets  1000.0 KiB/s  0:01 left");
    EXPECT_EQ (TextReporter::progressLine (progressOf (1, 65535, 0.5)),
               "[------------------------]   0%  1/65535 packets  512 B/s  9:06:07 left");
    EXPECT_EQ (TextReporter::progressLine (progressOf (0, 0)), "[########################] 100%  0/0 packets  0 B/s  --:-- left");

    // Narrow terminals: the bar narrows, then the rate goes, then the time left, then the
    // bar; the line always ends before the last column.
    struct Narrow { int columns; const char* line; };
    const Narrow narrow[] {
        { 72, "[##########----------]  50%  4000/8000 packets  1000.0 KiB/s  0:01 left" },
        { 60, "[###########-----------]  50%  4000/8000 packets  0:01 left" },
        { 50, "[######------]  50%  4000/8000 packets  0:01 left" },
        { 40, "[######-------]  50%  4000/8000 packets" },
        { 30, "50%  4000/8000 packets" },
        { 12, "50%  4000/8" },
        { 1, "" },
    };

    for (const auto& n : narrow)
    {
        const auto line = TextReporter::progressLine (progressOf (4000, 8000, 1.0), n.columns);
        EXPECT_LT (line.length(), n.columns) << n.columns;
        EXPECT_EQ (line, n.line) << n.columns;
    }
}

TEST (CliReporters, TerminalRedrawsOneLineInPlaceAndEndsItAtTheResult)
{
    std::ostringstream narrowOut, narrowErr;
    TextReporter narrow (narrowOut, narrowErr, TextReporter::Mode::terminal, [] { return 50; });
    playTransfer (narrow, 1000);

    // Each redraw, its wiping spaces included, stays within a 50-column terminal.
    for (const auto& redraw : juce::StringArray::fromTokens (juce::String (narrowOut.str()), "\r\n", ""))
        EXPECT_LT (redraw.length(), 50) << redraw;

    std::ostringstream out, err;
    TextReporter reporter (out, err, TextReporter::Mode::terminal);
    playTransfer (reporter, 3);

    const auto text = out.str();
    const auto lastLine = text.substr (text.rfind ('\r') + 1);
    EXPECT_EQ (lastLine.rfind ("[########################] 100%  3/3 packets", 0), 0u) << text;
    EXPECT_EQ (std::count (lastLine.begin(), lastLine.end(), '\n'), 2) << "the bar's line ends, then the result";
    EXPECT_NE (lastLine.find ("Update succeed\n"), std::string::npos);
    EXPECT_EQ (err.str(), "");
}

TEST (CliReporters, PlainLinesHoldNoControlCharactersEvenFromHostileNames)
{
    std::ostringstream out, err;
    TextReporter reporter (out, err);
    // The names carry an escape, a bell and a carriage return, so several kinds of control
    // character pass through the port list.
    reporter.portsListed ({ { "Evil\x1b[2J MIDI", "Bell\a" }, { "CR\r" }, false, {}, {} });
    playTransfer (reporter, 100);
    // A second result after the successful one from playTransfer, this time a failure with control
    // characters in its message.
    reporter.finished (exitUpdateError, "Update error\r\x1b[31m");

    EXPECT_FALSE (hasControlCharacters (out.str())) << out.str();
    EXPECT_FALSE (hasControlCharacters (err.str())) << err.str();
    // The escape byte comes out as the four visible characters \x1b, while the printable "[2J"
    // stays as it was.
    EXPECT_NE (out.str().find ("Evil\\x1b[2J MIDI"), std::string::npos);
    EXPECT_NE (out.str().find ("Progress: 100% (100/100 packets)"), std::string::npos);
    // Comparing the whole stream also shows that the earlier success message did not go to
    // standard error.
    EXPECT_EQ (err.str(), "pelloran-cli: Update error\\x0d\\x1b[31m\n");
}

TEST (CliReporters, JsonIsOneObjectALineWithProgressAtLeastEveryFivePercent)
{
    // Below 20 packets a single packet is worth more than five percent; the large counts have many
    // packets to each step.
    for (const juce::uint32 packets : { 1u, 7u, 19u, 1000u, 65535u })
    {
        std::ostringstream out, err;
        JsonReporter reporter (out, err);
        playTransfer (reporter, packets);

        juce::StringArray events;
        int lastPercent = 0;
        std::istringstream lines (out.str());

        for (std::string line; std::getline (lines, line);)
        {
            // Each line is parsed by itself, so an object spread over several lines would fail
            // here.
            const auto event = juce::JSON::parse (juce::String (line));
            ASSERT_TRUE (event.isObject()) << line;
            events.add (event["event"].toString());

            if (event["event"] == juce::var ("progress"))
            {
                const int percent = event["percent"];
                // One packet may jump further than five percent, so its own share is added: 7
                // packets allow 5 + 14 = 19, and 65535 packets allow just 5.
                EXPECT_LE (percent - lastPercent, 5 + (int) (100 / packets)) << packets << " packets: " << line;
                lastPercent = percent;
            }

            if (event["event"] == juce::var ("result"))
            {
                EXPECT_EQ ((int) event["exit_code"], 0);
            }
        }

        EXPECT_EQ (lastPercent, 100) << packets;
        EXPECT_EQ (events[0], "device");
        EXPECT_EQ (events[1], "start");
        EXPECT_EQ (events[events.size() - 1], "result");
        // The device and start lines make 2, the steps from 0 to 100 by fives make 21, and the
        // result is 1; the last 1 leaves room for one more line.
        EXPECT_LE (events.size(), 2 + 21 + 1 + 1) << packets << " packets: a line at each twentieth at most";
        EXPECT_EQ (err.str(), "");
    }
}

TEST (CliReporters, ErrorsAreOneLineOnStandardErrorInEveryForm)
{
    std::ostringstream jsonOut, jsonErr, quietOut, quietErr;
    JsonReporter json (jsonOut, jsonErr);
    TextReporter quiet (quietOut, quietErr, TextReporter::Mode::quiet);

    for (Reporter* reporter : std::initializer_list<Reporter*> { &json, &quiet })
    {
        playTransfer (*reporter, 10);
        reporter->finished (exitUpdateTimeout, "Update timeout");
    }

    EXPECT_EQ (jsonErr.str(), "pelloran-cli: Update timeout\n");
    EXPECT_EQ (quietErr.str(), "pelloran-cli: Update timeout\n");
    EXPECT_EQ (quietOut.str(), "") << "quiet prints nothing but errors";
    EXPECT_NE (jsonOut.str().find ("\"exit_code\": 6"), std::string::npos);
}

TEST (CliReporters, AStandardOutputThatFailsIsToldOnceAndASuccessBecomesExitEleven)
{
    // A stream that takes nothing, as standard output whose reader went away.
    struct Closed : std::streambuf
    {
        int overflow (int) override { errno = EPIPE; return traits_type::eof(); }
    };

    for (const auto form : { "text", "json" })
    {
        Closed closed;
        std::ostream out (&closed);
        std::ostringstream err;
        std::unique_ptr<Reporter> overall = std::string (form) == "json" ? std::unique_ptr<Reporter> (new JsonReporter (out, err))
                                                                          : std::unique_ptr<Reporter> (new TextReporter (out, err));
        TextReporter device (out, err);
        device.forPort (1, "AB-1 MIDI", *overall);

        playTransfer (device, 10);
        playTransfer (*overall, 10);
        overall->finished (exitSuccess, "Update succeed");

        EXPECT_EQ (err.str(), "pelloran-cli: [output 1] warning: standard output cannot be written (Broken pipe); "
                              "the command goes on without it\n") << form << ": once, for every reporter of the run";
        EXPECT_EQ (overall->withTranscript (exitSuccess), exitTranscriptIncomplete) << form;
        EXPECT_EQ (overall->withTranscript (exitUpdateError), exitUpdateError) << form << ": a failure keeps its code";
    }
}
