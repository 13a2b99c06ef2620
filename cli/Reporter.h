// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/ExitCode.h"
#include "cli/FailureReason.h"
#include "cli/ImageReport.h"
#include "driver/FirmwareImage.h"

#include <memory>
#include <optional>
#include <ostream>

/** The system's MIDI ports, in system order: a port's position is its index. With
    --image, which of them carry one of the image's port names. */
struct PortListing
{
    juce::StringArray outputs, inputs;
    bool imageGiven = false;
    juce::Array<bool> outputMatches, inputMatches;
};

/** An image as a production line records it: the one pack wrote, or the one update is
    about to send. */
struct ImageFacts
{
    juce::File file;
    ImageHeader header;
    juce::int64 fileSize = 0;
    juce::String sha256;
    juce::String signer;    // who signed it; empty when it is not signed
};

/** The device's ports that update looks for, which of them the system lists, and the
    devices (output and input pairs) that carry them, e.g. output 1 "Demo Synth MIDI". */
struct DevicePorts
{
    juce::StringArray wanted, outputsFound, inputsFound;
    juce::StringArray devices;
};

struct TransferStart
{
    int packetSize = 0;
    juce::uint32 packets = 0;
    juce::uint32 payloadLength = 0;
};

struct TransferProgress
{
    juce::uint32 packetsDone = 0, packets = 0;
    juce::uint64 bytesDone = 0, bytes = 0;
    double seconds = 0.0;  // since the start message was sent

    /** Whole percent done; a transfer of no packets is done once it has started. */
    int percent() const noexcept { return packets == 0 ? 100 : (int) ((juce::uint64) packetsDone * 100 / packets); }
    double bytesPerSecond() const noexcept { return seconds > 0.0 ? (double) bytesDone / seconds : 0.0; }
    /** Seconds left at the rate so far; negative while there is no rate yet. */
    double secondsLeft() const noexcept
    {
        const auto rate = bytesPerSecond();
        return rate > 0.0 ? (double) (bytes - juce::jmin (bytes, bytesDone)) / rate : -1.0;
    }
};

/** One device's result in an update of several (--all). */
struct DeviceOutcome
{
    int output = -1;
    juce::String portName;
    ExitCode code = exitSuccess;
    juce::String message;
    std::optional<FailureReason> reason; // for anything but success
};

/** Where every command tells what it does: text (TextReporter: plain lines, a
    terminal, or nothing but errors) or JSON (JsonReporter). Results and data go to
    standard output; an error is one line on standard error, whatever the form. Called
    on the message thread. */
class Reporter
{
public:
    Reporter (std::ostream& standardOutput, std::ostream& standardError) : out (standardOutput), err (standardError) {}
    virtual ~Reporter() = default;

    virtual void portsListed (const PortListing& ports) = 0;
    virtual void imageInspected (const ImageReport& report) = 0;
    virtual void imagePacked (const ImageFacts& packed) = 0;
    virtual void imageChosen (const ImageFacts& image) = 0;
    virtual void devicePortsFound (const DevicePorts& ports) = 0;
    virtual void transferStarted (const TransferStart& start) = 0;
    /** After every acknowledged packet; each form decides how often it shows one. */
    virtual void transferProgressed (const TransferProgress& progress) = 0;
    /** Something the user should know that does not stop the command: one line on
        standard error ("pelloran-cli: warning: ..."), a "warning" event in JSON. */
    virtual void warned (const juce::String& message);
    /** Why the update failed, just before finished() tells it (whose message says it in words). */
    virtual void failedBecause (const FailureReason&) {}
    /** A transcript line could not be written: told at once on standard error (from any
        thread); the JSON result then carries it, and a success becomes
        exitTranscriptIncomplete. */
    void transcriptFailed (const juce::String& why);

    /** --all: every device's result, before the command's own. */
    virtual void summarised (const std::vector<DeviceOutcome>& devices) = 0;
    /** The command's result; a message for anything but success is also written as the error line. */
    virtual void finished (ExitCode code, const juce::String& message) = 0;

    /** Text from a file, a device or a user made safe to print on one line: control
        characters become \xNN. */
    static juce::String printable (const juce::String& text);

    /** Makes this the reporter of one device among several (--all): each line and event
        names the port; the image, told once for all, is not told again. Standard output
        is the overall reporter's: a failure of it is told once, and counts for all. */
    void forPort (int output, const juce::String& portName, Reporter& overall);

    /** The command's exit code once the transcript and standard output are counted: a
        success with either of them incomplete is exitTranscriptIncomplete. */
    ExitCode withTranscript (ExitCode code) const;

protected:
    void writeErrorLine (const juce::String& message);
    /** After each write to standard output: the first that failed (its reader gone, a
        full disk) is told once on standard error, and the command goes on without it. */
    void checkOutput();
    juce::String transcriptProblem() const;
    bool isForOnePort() const noexcept { return portOutput >= 0; }
    /** "[output 1] " for one device among several, else nothing. */
    juce::String portPrefix() const;

    int portOutput = -1;
    mutable juce::CriticalSection transcriptLock;
    juce::String transcriptError;
    juce::String portName;
    std::shared_ptr<juce::String> outputError = std::make_shared<juce::String>(); // empty while standard output takes every line

    std::ostream& out;
    std::ostream& err;

private:
    JUCE_DECLARE_NON_COPYABLE (Reporter)
};
