# SPDX-License-Identifier: GPL-3.0-or-later
"""The production pelloran-cli over the operating system's MIDI, emulated in user
space (tests/harness/virtual_midi) or the real kernel's (tests/harness/kernel_midi,
the kernel stage): the device is a separate process that streams MIDI clock and
Active Sensing the whole time, found as Linux shows a USB device (card client "Demo
Synth", port "Demo Synth MIDI 1") unless a case says otherwise."""

import os
import subprocess
import time

import pytest

from harness.cli import is_subsequence, json_events, run, transcript
from harness.firmware import DEVICE, expected_log, make_image
from harness.virtual_midi import VirtualDevice

STREAMING = dict(clock_bpm=120, active_sensing=True)


def cli_env(sequencer):
    env = sequencer.env()
    env.pop("DISPLAY", None)
    return env


def listed_names(result):
    """The port names `ports` printed, without their numbers."""
    return [line.split(None, 1)[1] for line in result.stdout.decode().splitlines() if line.startswith(" ")]


@pytest.mark.parametrize("what, options", [
    ("a USB device over USB frames", dict(link="usb")),
    ("a USB device at the DIN rate", dict(link="din")),
    ("a program's port named as the driver looks for it", dict(link="usb", port_name="Demo Synth MIDI")),
    ("replies held back 50 ms", dict(link="usb", reply_delay_ms=50)),
])
def test_update_succeeds_with_the_payload_exact(build_dir, plugged, cli, image, payload, tmp_path, what, options):
    received = tmp_path / "received.bin"
    log = tmp_path / "protocol.log"
    with plugged(build_dir, DEVICE, packet_size=64, received=received, **STREAMING, **options) as (midi, device):
        result = run(cli, "update", image, "--log", log, "--log-bytes", env=cli_env(midi))
        stats = device.stop()

    assert result.returncode == 0, (what, result.stderr, device.errors())
    assert received.read_bytes() == payload, what
    lines = result.stdout.decode().splitlines()
    assert lines[0].startswith(f"Image {image}: Demo Synth 1.3, 1548 bytes, SHA-256 "), what
    assert lines[1] == "Port Demo Synth MIDI: output found, input found", what
    assert lines[2] == "Sending 1500 bytes in 24 packets of 64 bytes", what
    assert lines[-1] == "Update succeed", what
    assert result.stderr == b"", what
    assert is_subsequence(expected_log(payload, 64), transcript(log)), what
    assert stats == dict(handshakes=1, taken=24, refused=0, overruns=0, dropped=0), what


@pytest.mark.parametrize("what, faults, code, message", [
    ("a packet refused four times", "nak:data:3:4", 5,
     "Update error: the device refused data packet 3 of 6 again (after 3 retries)"),
    ("a silent start", "silent:start", 6, "Update timeout: no reply to the start message within 5 s"),
])
def test_failures_end_in_their_exit_codes(build_dir, plugged, cli, image, tmp_path, what, faults, code, message):
    received = tmp_path / "received.bin"
    with plugged(build_dir, DEVICE, faults=faults, link="usb", received=received, **STREAMING) as (midi, _):
        result = run(cli, "update", image, env=cli_env(midi))

    assert result.returncode == code, (what, result.stdout, result.stderr)
    assert result.stderr.decode() == f"pelloran-cli: {message}\n", what
    assert "Update succeed" not in result.stdout.decode(), what
    assert not received.exists(), what


def test_unplugged_mid_transfer_then_plugged_back(build_dir, plugged, cli, image, payload, tmp_path):
    received = tmp_path / "received.bin"
    with plugged(build_dir, DEVICE, faults="vanish:data:5", link="usb", received=received,
                         **STREAMING) as (midi, device):
        first = run(cli, "--json", "update", image, env=cli_env(midi))
        device.wait_unplugged()
        gone = run(cli, "ports", env=cli_env(midi))
        device.plug()
        second = run(cli, "update", image, env=cli_env(midi))

    # The port left the list: the update ends on that, not on the time-outs of three resends.
    assert first.returncode == 5, (first.stdout, first.stderr)
    reason = json_events(first.stdout)[-1]["reason"]
    assert (reason["cause"], reason["phase"], reason["packet"], reason["retries"]) == ("device-gone", "data", 5, 0), reason
    assert "Demo Synth" not in gone.stdout.decode()
    assert second.returncode == 0, (second.stdout, second.stderr)
    assert received.read_bytes() == payload


@pytest.mark.parametrize("what, name, card", [
    ("another device whose name starts the same", "Demo Synth 2", 1),
    ("a device of another name on the first card", "Bench Synth", 0),
])
def test_another_device_is_never_taken_for_it(build_dir, plugged, cli, image, tmp_path, what, name, card):
    with plugged(build_dir, name, card=card, link="usb", **STREAMING) as (midi, device):
        listed = run(cli, "ports", env=cli_env(midi))
        result = run(cli, "update", image, env=cli_env(midi))
        stats = device.stop()

    assert f"{name} MIDI" in listed_names(listed), what
    assert result.returncode == 4, what
    assert result.stderr.decode() == "pelloran-cli: Device not found (ports looked for: Demo Synth MIDI)\n", what
    assert stats["handshakes"] == 0, what


def test_ports_lists_a_usb_device_by_the_name_the_driver_looks_for(build_dir, plugged, cli, tmp_path):
    with plugged(build_dir, DEVICE, **STREAMING) as (midi, _):
        result = run(cli, "ports", env=cli_env(midi))

    assert result.returncode == 0
    # Midi Through, which every Linux system has, keeps its own name and comes first; on
    # the real kernel the gadget's own card follows it, as it is there before the device.
    ports = [f"{n:4}  {name}" for n, name in enumerate([*midi.other_ports, "Demo Synth MIDI"])]
    assert result.stdout.decode().splitlines() == ["Outputs:", *ports, "Inputs:", *ports]


@pytest.mark.parametrize("link, packet_size", [
    *[(link, size) for link in ("din", "usb") for size in (2044, 2045, 4000)],
    ("din", 8000),  # its paced write alone outlasts the 5 s time-out
])
def test_packets_longer_than_a_hardware_ports_buffer_arrive_intact(build_dir, plugged, cli, tmp_path, link, packet_size):
    # A data packet is one SysEx of 2P + 8 bytes; past P = 2044 it no longer fits the
    # 4,096-byte buffer the kernel's MIDI bridge writes it into at once. Each packet is
    # taken once: none is sent again while it is still being written.
    payload = bytes((i * 13 + 5) & 0xFF for i in range(2 * packet_size + 100))
    image = tmp_path / "large.bin"
    image.write_bytes(make_image(DEVICE, 1, 3, payload))
    received = tmp_path / "received.bin"
    with plugged(build_dir, DEVICE, packet_size=packet_size, link=link, received=received,
                         **STREAMING) as (midi, device):
        result = run(cli, "update", image, env=cli_env(midi))
        stats = device.stop()

    assert result.returncode == 0, (result.stdout, result.stderr, device.errors())
    assert received.read_bytes() == payload
    assert stats == dict(handshakes=1, taken=3, refused=0, overruns=0, dropped=0)


def test_identical_devices_each_a_process_are_never_guessed_between_and_all_updates_them(build_dir, midi_system, cli, image, payload, tmp_path):
    sequencer = midi_system(build_dir)
    devices = []
    try:
        # Three USB devices of the same name on three cards; the second refuses packet 3.
        for card, faults in ((1, None), (2, "nak:data:3:4"), (3, None)):
            devices.append(VirtualDevice(sequencer, DEVICE, card=card, link="usb", faults=faults, packet_size=64,
                                         received=tmp_path / f"received-{card}.bin", **STREAMING))
        refused = run(cli, "update", image, env=cli_env(sequencer))
        all_began = time.monotonic()
        result = run(cli, "--json", "update", image, "--all", env=cli_env(sequencer))
        stats = [device.stop() for device in devices]
    finally:
        for device in devices:
            if device.process.poll() is None:
                device.stop()
        sequencer.close()

    assert refused.returncode == 8, (refused.stdout, refused.stderr)
    assert refused.stderr.decode().startswith("pelloran-cli: 3 devices match")
    assert result.returncode == 9, (result.stdout, result.stderr, [d.errors() for d in devices])
    summary = [e for e in json_events(result.stdout) if e["event"] == "summary"][0]
    assert [d["result"] for d in summary["devices"]] == ["success", "update error", "success"]
    assert (tmp_path / "received-1.bin").read_bytes() == (tmp_path / "received-3.bin").read_bytes() == payload
    assert not (tmp_path / "received-2.bin").exists()
    assert [d.arrivals("sysex") and d.arrivals("sysex")[0] > all_began for d in devices] == [True] * 3, \
        "the refusal to guess sent nothing"
    # A handshake may be resent after its time-out on a slow guest of the real kernel.
    assert all(s["handshakes"] >= 1 for s in stats), stats
