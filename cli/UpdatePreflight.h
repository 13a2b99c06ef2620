// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/DeviceChoice.h"
#include "cli/ImageReport.h"
#include "cli/Reporter.h"
#include "cli/Transcript.h"
#include "ports/MidiPorts.h"

#include <optional>

/** What update is asked to do. */
struct UpdateRequest
{
    juce::File image;
    juce::String device;          // --device NAME: its ports "NAME MIDI" instead of the image's
    juce::String port;            // --port ID|NAME: the device at that output
    juce::String expectedSha256;  // --expect-sha256 HEX
    bool all = false;             // --all: every device of the image's (or --device's) names
    bool dryRun = false;          // check and find, send nothing
    bool forceDevice = false;     // send to a device that names itself otherwise
    trust::TrustedKeys keys = trust::TrustedKeys::builtIn(); // and --trusted-key, --require-signature

    /** A device chosen by hand (--device, or --port for one device) must name itself as
        one of the image's devices. */
    bool choosesByHand() const { return device.isNotEmpty() || (port.isNotEmpty() && ! all); }
    /** The ports a device is looked for by name: --device's, or else the image's. */
    juce::StringArray portsByName (const juce::StringArray& imagePorts) const;
    /** The request as the transcript's first line gives it. */
    juce::String commandText() const;
};

/** A command stopped before anything was sent: its exit code, its line and why. */
struct Refusal
{
    ExitCode code = exitUsageError;
    juce::String message;
    FailureReason reason;
};

/** What update checks before anything is sent, once for one device and for --all alike:
    the image (its check, the ceiling, --expect-sha256) and the devices that carry its
    names, --device's or --port's. The image is read once into memory, and judged there;
    it is told to the reporter and the transcript as it is found; a refusal comes with its
    exit code, line and reason. */
struct UpdatePreflight
{
    LoadedFirmware image; // read once: what was checked is what every device is sent
    ImageReport report;
    juce::StringArray imagePorts;        // the image's port names
    juce::StringArray wantedPorts;       // the ports looked for
    juce::Array<DeviceEndpoint> devices; // that carry them
    /** The devices the update goes to: with --all every one found; else the one found,
        or, where none is, an empty one, whose driver then finds no device. */
    juce::Array<DeviceEndpoint> chosen;
    juce::Array<juce::MidiDeviceInfo> outputs, inputs; // as the system listed them
    std::optional<Refusal> refusal;

    /** `stop`: a signal's exit code (0 for none), which ends the check where it stands. */
    static UpdatePreflight of (const UpdateRequest& request, MidiPorts& ports, Reporter& reporter, Transcript& transcript,
                               const std::atomic<int>& stop);

    /** The wanted ports the system lists, and the devices among them, as update shows them. */
    DevicePorts found (const juce::Array<DeviceEndpoint>& among) const;

    /** The error line when no device has the ports looked for. */
    static juce::String notFoundText (const juce::StringArray& portsLookedFor);
};
