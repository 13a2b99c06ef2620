// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JsonReporter.h"

namespace
{
// Turns a command's callbacks into JSON objects, one a line on standard output. A callback starts
// from makeEvent(), adds its fields and ends in write(), which names the port when the reporter
// stands for one device among several. Two values outlast a callback: transferStarted() resets the
// step that transferProgressed() compares with, and failedBecause() keeps the reason that
// finished() puts in the result, so it has to be called first.
juce::DynamicObject::Ptr makeEvent (const char* name)
{
    juce::DynamicObject::Ptr event (new juce::DynamicObject());
    event->setProperty ("event", name);
    return event;
}

juce::var reasonObject (const FailureReason& why)
{
    juce::DynamicObject::Ptr r (new juce::DynamicObject());
    r->setProperty ("phase", why.phase.has_value() ? juce::var (why.phaseName()) : juce::var());
    r->setProperty ("packet", why.packet.has_value() ? juce::var ((juce::int64) *why.packet) : juce::var());
    r->setProperty ("packets", why.packets.has_value() ? juce::var ((juce::int64) *why.packets) : juce::var());
    r->setProperty ("retries", why.retries.has_value() ? juce::var (*why.retries) : juce::var());
    r->setProperty ("cause", why.causeName());
    return r.get();
}

// The index is the name's position in the list. With null matches the matches_image key is left
// out, so a reader can tell "no image given" from "does not match".
juce::var portList (const juce::StringArray& names, const juce::Array<bool>* matches)
{
    juce::Array<juce::var> list;

    for (int i = 0; i < names.size(); ++i)
    {
        juce::DynamicObject::Ptr port (new juce::DynamicObject());
        port->setProperty ("index", i);
        port->setProperty ("name", names[i]);

        if (matches != nullptr)
            port->setProperty ("matches_image", (*matches)[i]);

        list.add (port.get());
    }

    return list;
}
} // namespace

void JsonReporter::write (juce::DynamicObject::Ptr event)
{
    if (isForOnePort())
    {
        event->setProperty ("port", portOutput);
        event->setProperty ("port_name", portName);
    }

    out << juce::JSON::toString (juce::var (event.get()), true).toStdString() << '\n';
    out.flush();
    checkOutput();
}

void JsonReporter::portsListed (const PortListing& ports)
{
    auto event = makeEvent ("ports");
    event->setProperty ("outputs", portList (ports.outputs, ports.imageGiven ? &ports.outputMatches : nullptr));
    event->setProperty ("inputs", portList (ports.inputs, ports.imageGiven ? &ports.inputMatches : nullptr));
    write (event);
}

void JsonReporter::imageInspected (const ImageReport& report)
{
    const auto& check = report.check;
    const auto& header = check.header;
    auto event = makeEvent ("image");
    event->setProperty ("file", report.file.getFullPathName());
    event->setProperty ("valid", report.usable());
    event->setProperty ("verdict", report.verdictText());

    if (check.verdict != FirmwareVerdict::unreadable)
        event->setProperty ("file_size", check.fileSize);

    if (report.sha256.isNotEmpty())
        event->setProperty ("sha256", report.sha256);

    if (check.verdict == FirmwareVerdict::valid)
    {
        const auto& signature = check.signature;
        event->setProperty ("signature", juce::String (trust::verdictName (signature.verdict)));

        if (! signature.keyId.empty())
            event->setProperty ("signature_key_id", juce::String (signature.keyId));

        if (signature.verdict == trust::SignatureVerdict::good)
            event->setProperty ("trusted_comment", juce::String::fromUTF8 (signature.trustedComment.c_str()));
        else if (! signature.allows())
            event->setProperty ("signature_problem", report.signatureRefusal());
    }

    if (check.headerWasRead())
    {
        const auto names = deviceNameText (header);
        event->setProperty ("device_names", names);
        event->setProperty ("ports", juce::var (devicePortNames (names)));
        event->setProperty ("version", firmwareVersionText (header));
        event->setProperty ("payload_length", (juce::int64) header.payloadLength);
        event->setProperty ("checksum_stored", header.checksum & 0xff);
        event->setProperty ("checksum_computed", check.checksumComputed ? juce::var ((int) check.computedChecksum) : juce::var());

        if (report.packetSize > 0)
        {
            event->setProperty ("packet_size", report.packetSize);
            event->setProperty ("packets", (juce::int64) report.packets);
            event->setProperty ("device_can_take_it", report.deviceCanTakeIt);

            if (! report.deviceCanTakeIt)
                event->setProperty ("why_not", report.whyNot);
        }
    }

    write (event);
}

void JsonReporter::imagePacked (const ImageFacts& packed)
{
    const auto& header = packed.header;
    auto event = makeEvent ("packed");
    event->setProperty ("file", packed.file.getFullPathName());
    event->setProperty ("device_names", deviceNameText (header));
    event->setProperty ("version", firmwareVersionText (header));
    event->setProperty ("payload_length", (juce::int64) header.payloadLength);
    event->setProperty ("checksum", header.checksum & 0xff);
    event->setProperty ("file_size", packed.fileSize);
    event->setProperty ("sha256", packed.sha256);
    write (event);
}

void JsonReporter::imageChosen (const ImageFacts& image)
{
    if (isForOnePort())
        return; // told once for all devices

    // Shares its name with the event of imageInspected(), but carries no valid or verdict key.
    auto event = makeEvent ("image");
    event->setProperty ("file", image.file.getFullPathName());
    event->setProperty ("device_names", deviceNameText (image.header));
    event->setProperty ("version", firmwareVersionText (image.header));
    event->setProperty ("payload_length", (juce::int64) image.header.payloadLength);
    event->setProperty ("file_size", image.fileSize);
    event->setProperty ("sha256", image.sha256);

    if (image.signer.isNotEmpty())
        event->setProperty ("signer", image.signer);

    write (event);
}

void JsonReporter::warned (const juce::String& message)
{
    auto event = makeEvent ("warning");
    event->setProperty ("message", message);
    write (event);
    // The qualified name reaches the base version, which writes the standard error line; a plain
    // call would come back here without end.
    Reporter::warned (message);
}

void JsonReporter::devicePortsFound (const DevicePorts& ports)
{
    auto event = makeEvent ("device");
    event->setProperty ("ports", juce::var (ports.wanted));
    event->setProperty ("outputs_found", juce::var (ports.outputsFound));
    event->setProperty ("inputs_found", juce::var (ports.inputsFound));

    // The list is added only when there is more than one device to tell apart.
    if (ports.devices.size() > 1)
        event->setProperty ("devices", juce::var (ports.devices));

    write (event);
}

void JsonReporter::transferStarted (const TransferStart& start)
{
    // No step equals -1, so the first progress is written even at 0 percent, and a second transfer
    // does not inherit the last step of the first.
    lastTwentieth = -1;
    auto event = makeEvent ("start");
    event->setProperty ("packet_size", start.packetSize);
    event->setProperty ("packets", (juce::int64) start.packets);
    event->setProperty ("payload_length", (juce::int64) start.payloadLength);
    write (event);
}

void JsonReporter::transferProgressed (const TransferProgress& progress)
{
    // Whole division gives steps 0 to 20: 37 and 39 percent are both step 7, so the second is
    // dropped, and 40 percent is step 8. With three packets the steps are 6, 13 and 20, so each
    // one is written.
    const auto twentieth = progress.percent() / 5;

    if (twentieth == lastTwentieth)
        return;

    lastTwentieth = twentieth;
    auto event = makeEvent ("progress");
    event->setProperty ("percent", progress.percent());
    event->setProperty ("packets_done", (juce::int64) progress.packetsDone);
    event->setProperty ("packets", (juce::int64) progress.packets);
    event->setProperty ("bytes_done", (juce::int64) progress.bytesDone);
    event->setProperty ("bytes", (juce::int64) progress.bytes);
    event->setProperty ("bytes_per_second", juce::roundToInt (progress.bytesPerSecond()));
    const auto left = progress.secondsLeft();
    // A negative time means there is no rate yet and becomes null. Otherwise one decimal is kept:
    // 12.34 becomes 123.4, rounds to 123 and is written as 12.3.
    event->setProperty ("seconds_left", left < 0.0 ? juce::var() : juce::var (std::round (left * 10.0) / 10.0));
    write (event);
}

void JsonReporter::summarised (const std::vector<DeviceOutcome>& devices)
{
    juce::Array<juce::var> list;
    int updated = 0;

    for (const auto& d : devices)
    {
        juce::DynamicObject::Ptr device (new juce::DynamicObject());
        device->setProperty ("port", d.output);
        device->setProperty ("port_name", d.portName);
        device->setProperty ("exit_code", (int) d.code);
        device->setProperty ("result", exitCodeName (d.code));
        device->setProperty ("message", d.message);

        if (d.reason.has_value())
            device->setProperty ("reason", reasonObject (*d.reason));

        list.add (device.get());
        // Any code but exitSuccess leaves the device out of the count, though it stays in the
        // list.
        updated += d.code == exitSuccess ? 1 : 0;
    }

    auto event = makeEvent ("summary");
    event->setProperty ("devices", list);
    event->setProperty ("updated", updated);
    write (event);
}

void JsonReporter::failedBecause (const FailureReason& why)
{
    // Void until this is set, which is how finished() knows whether to add a reason.
    reason = reasonObject (why);
}

void JsonReporter::finished (ExitCode asked, const juce::String& message)
{
    const auto code = withTranscript (asked);
    auto event = makeEvent ("result");
    event->setProperty ("exit_code", (int) code);
    event->setProperty ("result", exitCodeName (code));

    if (message.isNotEmpty())
        event->setProperty ("message", message);

    if (! reason.isVoid())
        event->setProperty ("reason", reason);

    // Added whatever the code is, so a failed update also tells that its transcript is incomplete.
    if (const auto problem = transcriptProblem(); problem.isNotEmpty())
        event->setProperty ("transcript_error", problem);

    write (event);

    // Tests the code asked for, not the adjusted one: transcriptFailed() has already written its
    // own line, and a success has no error to tell.
    if (asked != exitSuccess)
        writeErrorLine (message);
}
