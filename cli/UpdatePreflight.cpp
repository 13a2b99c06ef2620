// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/UpdatePreflight.h"

#include "core/TranscriptFormat.h"

namespace
{
// The numbers are zero-based places in the outputs' list, the same ones a position in --port is
// held against. Outputs A and B give 0 "A", 1 "B"; an empty list gives "none", so the error line
// never ends in nothing.
juce::String listed (const juce::Array<juce::MidiDeviceInfo>& outputs)
{
    juce::StringArray text;

    for (int i = 0; i < outputs.size(); ++i)
        text.add (juce::String (i) + " \"" + outputs[i].name + "\"");

    return text.isEmpty() ? juce::String ("none") : text.joinIntoString (", ");
}
} // namespace

juce::StringArray UpdateRequest::portsByName (const juce::StringArray& imagePorts) const
{
    // --device replaces the image's names rather than adding to them: one device name gives a list
    // of one port, even for an image that names two devices.
    return device.isNotEmpty() ? juce::StringArray (devicePortName (device)) : imagePorts;
}

juce::String UpdateRequest::commandText() const
{
    // An option that is empty or off leaves no trace in the line, so a request for port 2 as a dry
    // run ends in --port "2" --dry-run and nothing else.
    return "update " + image.getFullPathName()
         + (device.isNotEmpty() ? " --device \"" + device + "\"" : juce::String())
         + (port.isNotEmpty() ? " --port \"" + port + "\"" : juce::String())
         + (all ? " --all" : "") + (dryRun ? " --dry-run" : "") + (forceDevice ? " --force-device" : "");
}

juce::String UpdatePreflight::notFoundText (const juce::StringArray& portsLookedFor)
{
    return juce::String (resultText (UpdateOutcome::deviceNotFound)) + " (ports looked for: " + portsLookedFor.joinIntoString (", ") + ")";
}

DevicePorts UpdatePreflight::found (const juce::Array<DeviceEndpoint>& among) const
{
    DevicePorts found;
    found.wanted = wantedPorts;

    // A negative input means that no input goes with the output. The device is listed all the
    // same, with that said, so that the user can see why it is incomplete.
    for (const auto& d : among)
        found.devices.add (d.describe() + (d.input >= 0 ? ", input " + juce::String (d.input) : juce::String (", no input")));

    const auto outputNames = portNames (outputs);
    const auto inputNames = portNames (inputs);

    // The loop runs over the wanted names, not over the system's ports, so two identical devices
    // add their shared name once.
    for (const auto& name : wantedPorts)
    {
        if (outputNames.contains (name)) found.outputsFound.add (name);
        if (inputNames.contains (name))  found.inputsFound.add (name);
    }

    return found;
}

UpdatePreflight UpdatePreflight::of (const UpdateRequest& request, MidiPorts& ports, Reporter& reporter, Transcript& transcript,
                                     const std::atomic<int>& stop)
{
    UpdatePreflight check;
    transcript.note (request.commandText());
    check.image = LoadedFirmware::read (request.image, request.keys, &stop);
    check.report = ImageReport::of (request.image, check.image.check());
    const auto& report = check.report;

    if (const auto signal = (ExitCode) stop.load(); signal != 0)
    {
        check.refusal = Refusal { signal, stopMessage (signal, "stopped while the image was read; nothing was sent"),
                                  FailureReason::check (UpdateCause::cancelled) };
        return check;
    }

    if (! report.usable())
    {
        const auto cause = report.signatureRefused() ? FailureCause (report.check.signature.verdict) : FailureCause (CheckCause::invalidImage);
        check.refusal = Refusal { report.refusalCode(), report.problem(), FailureReason::check (cause) };
        return check;
    }

    const auto& header = report.check.header;
    reporter.imageChosen ({ request.image, header, report.check.fileSize, report.sha256, report.check.signer() });
    transcript.note (transcript_format::image + deviceNameText (header) + " " + firmwareVersionText (header) + ", payload "
                     + juce::String (header.payloadLength) + " bytes, file " + juce::String (report.check.fileSize)
                     + " bytes, SHA-256 " + report.sha256
                     + (report.check.signer().isNotEmpty() ? ", " + report.check.signer() : juce::String()));

    if (const auto mismatch = report.sha256Mismatch (request.expectedSha256); mismatch.isNotEmpty())
    {
        check.refusal = Refusal { exitInvalidImage, mismatch, FailureReason::check (CheckCause::sha256Mismatch) };
        return check;
    }

    check.imagePorts = devicePortNames (deviceNameText (header));
    check.outputs = ports.getOutputs();
    check.inputs = ports.getInputs();

    if (request.port.isNotEmpty())
    {
        check.devices = DeviceChoice::byPort (check.outputs, check.inputs, request.port);
        const auto atPosition = DeviceChoice::isPosition (request.port);
        check.wantedPorts = { atPosition && ! check.devices.isEmpty() ? check.devices[0].name() : request.port };

        if (atPosition && request.port.getIntValue() >= check.outputs.size())
        {
            check.refusal = Refusal { exitDeviceNotFound, "no output at position " + request.port + "; the outputs are: "
                                                          + listed (check.outputs), FailureReason::check (UpdateCause::notFound) };
        }
    }
    else
    {
        check.wantedPorts = request.portsByName (check.imagePorts);
        check.devices = DeviceChoice::matching (check.outputs, check.inputs, check.wantedPorts);
    }

    const auto shown = check.found (check.devices);

    if (! request.all)
        reporter.devicePortsFound (shown);

    transcript.note ("scan: outputs [" + portNames (check.outputs).joinIntoString (", ") + "], inputs ["
                     + portNames (check.inputs).joinIntoString (", ") + "]; looked for " + check.wantedPorts.joinIntoString (", ")
                     + "; " + (check.devices.isEmpty() ? juce::String ("no device") : shown.devices.joinIntoString ("; ")));

    if (check.refusal.has_value())
        return check;

    if (request.all && check.devices.isEmpty())
    {
        check.refusal = Refusal { exitDeviceNotFound, notFoundText (check.wantedPorts), FailureReason::check (UpdateCause::notFound) };
    }
    else if (! request.all && check.devices.size() > 1)
    {
        check.refusal = Refusal { exitSeveralDevices, juce::String (check.devices.size()) + " devices match ("
                                                      + shown.devices.joinIntoString ("; ") + "): choose one with --port, or all with --all",
                                  FailureReason::check (CheckCause::severalDevices) };
    }

    if (request.all)
        check.chosen = check.devices;
    else
        check.chosen.add (check.devices.isEmpty() ? DeviceEndpoint() : check.devices[0]);

    return check;
}
