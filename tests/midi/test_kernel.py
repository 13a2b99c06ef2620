# SPDX-License-Identifier: GPL-3.0-or-later
"""What only the real kernel shows (the kernel stage, in the guest of
scripts/kernel-vm.sh): the gadget seen as a USB MIDI device and the programs' names
for it, three identical devices, long messages at the USB link's own speed, the
device taken off the bus mid-transfer, and one that leaves the bus as soon as it has
acknowledged the end. Figures are printed, never held to a time."""

import re
import subprocess
import time

import pytest

from harness.cli import json_events, run
from harness.firmware import DEVICE, make_image
from harness.kernel_midi import KernelRecord, host_cards, midi_counters, wait_until
from harness.panel import update_through_the_window
from harness.virtual_midi import VirtualDevice
from midi.conftest import ON_KERNEL

pytestmark = pytest.mark.skipif(not ON_KERNEL, reason="the real kernel's USB MIDI (scripts/kernel-vm.sh)")

STREAMING = dict(clock_bpm=120, active_sensing=True)
OVERRUN = "MIDI output buffer overrun"


def figure(text):
    print(f"\nfigure: {text}", flush=True)


def sequencer_clients():
    """{client number: (name, [port names])} from the kernel's own listing."""
    clients, current = {}, None
    with open("/proc/asound/seq/clients") as f:
        for line in f:
            if client := re.match(r'Client +(\d+) : "(.*)"', line):
                current = int(client.group(1))
                clients[current] = (client.group(2), [])
            elif (port := re.match(r' +Port +\d+ : "(.*)"', line)) and current is not None:
                clients[current][1].append(port.group(1))
    return clients


def kernel_overruns():
    """How often the kernel has refused an event too long for a port's buffer so far."""
    return subprocess.run(["dmesg"], capture_output=True, text=True).stdout.count(OVERRUN)


def test_the_kernel_shows_the_gadget_as_a_usb_midi_device(build_dir, plugged):
    with plugged(build_dir, DEVICE, **STREAMING) as (midi, device):
        cards = host_cards()
        clients = sequencer_clients()
        bus = device.where.bus

    assert sorted(cards.values()) == [("MIDI Gadget", "f_midi", "MIDI Gadget"),
                                      ("USB-Audio", DEVICE, f"Pelloran Tests {DEVICE} at {bus}, full speed")], cards
    assert (DEVICE, [f"{DEVICE} MIDI 1"]) in clients.values(), clients
    assert ("f_midi", ["f_midi"]) in clients.values(), clients
    figure("kernel: " + "; ".join(f"card {n} {d} \"{s}\" ({l})" for n, (d, s, l) in sorted(cards.items())))


def test_three_identical_devices_are_named_as_the_kernel_names_them(build_dir, midi_system, cli, image, payload, tmp_path):
    with midi_system(build_dir) as midi:
        devices = [VirtualDevice(midi, DEVICE, packet_size=64, received=tmp_path / f"received-{n}.bin", **STREAMING)
                   for n in range(3)]
        try:
            listed = run(cli, "ports", env=midi.env())
            refused = run(cli, "update", image, env=midi.env())
            chosen = run(cli, "update", image, "--port", "4", env=midi.env())
            stats = [device.stop() for device in devices]
        finally:
            for device in devices:
                if device.process.poll() is None:
                    device.stop()

    ports = ["   0  Midi Through Port-0"] + [f"   {2 * n + 1}  f_midi\n   {2 * n + 2}  {DEVICE} MIDI" for n in range(3)]
    assert listed.stdout.decode() == "Outputs:\n" + "\n".join(ports) + "\nInputs:\n" + "\n".join(ports) + "\n"
    assert refused.returncode == 8
    assert refused.stderr.decode() == (f'pelloran-cli: 3 devices match (output 2 "{DEVICE} MIDI", input 2; '
                                       f'output 4 "{DEVICE} MIDI", input 4; output 6 "{DEVICE} MIDI", input 6): '
                                       "choose one with --port, or all with --all\n")
    assert chosen.returncode == 0, (chosen.stdout, chosen.stderr)
    assert [s["handshakes"] for s in stats] == [0, 1, 0], "only the one chosen was spoken to"
    assert (tmp_path / "received-1.bin").read_bytes() == payload


def test_long_messages_go_at_the_usb_links_speed(build_dir, plugged, cli, tmp_path):
    # The same 16 KiB image at P = 256 (messages that fit the kernel's 4,096-byte buffer,
    # written at once) and at P = 4000 (8,008-byte messages, written in pieces as the
    # buffer has room): each payload exact, no event refused by the kernel.
    payload = bytes((i * 13 + 5) & 0xFF for i in range(16384))
    image = tmp_path / "large.bin"
    image.write_bytes(make_image(DEVICE, 1, 3, payload))
    seconds = {}
    for packet_size in (256, 4000):
        received = tmp_path / f"received-{packet_size}.bin"
        overruns = kernel_overruns()
        with plugged(build_dir, DEVICE, packet_size=packet_size, received=received, **STREAMING) as (midi, device):
            began = time.monotonic()
            result = run(cli, "update", image, env=midi.env())
            seconds[packet_size] = time.monotonic() - began
            stats = device.stop()

        assert result.returncode == 0, (packet_size, result.stdout, result.stderr, device.errors())
        assert received.read_bytes() == payload, packet_size
        assert stats["refused"] == 0 and stats["handshakes"] == 1, (packet_size, stats)
        assert kernel_overruns() == overruns, f"the kernel refused part of a message at P = {packet_size}"

    figure(f"16 KiB over USB: P = 4000 in {seconds[4000]:.2f} s, P = 256 in {seconds[256]:.2f} s "
           f"(paced for DIN, P = 4000 would take at least {4 * (8008 - 3072) / 3125:.1f} s of writing alone)")


@pytest.mark.parametrize("phase", ["handshake", "data:5", "end"])
def test_taken_off_the_bus_mid_transfer_then_plugged_back(build_dir, plugged, cli, image, payload, tmp_path, phase):
    received = tmp_path / "received.bin"
    with plugged(build_dir, DEVICE, packet_size=64, faults=f"vanish:{phase}", received=received,
                 **STREAMING) as (midi, device):
        first = subprocess.Popen([cli, "--json", "update", image], env=midi.env(), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        device.wait_unplugged(timeout=60)
        pulled = device.arrivals("unplugged")[-1]
        out, err = first.communicate(timeout=120)
        ended = time.monotonic()
        gone = run(cli, "ports", env=midi.env())
        device.plug()
        second = run(cli, "update", image, env=midi.env())

    # The port left the list: the update ends on that, not on the time-outs of three resends.
    assert first.returncode == 5, (out, err)
    reason = json_events(out)[-1]["reason"]
    assert (reason["cause"], reason["phase"]) == ("device-gone", phase.split(":")[0]), reason
    assert f"{DEVICE} MIDI" not in gone.stdout.decode()
    assert second.returncode == 0, (second.stdout, second.stderr)
    assert received.read_bytes() == payload
    figure(f"unplugged at {phase}: pelloran-cli ended {ended - pulled:.1f} s after the device left the bus: "
           f"{err.decode().strip()}")


# A device that restarts to run its new firmware as soon as it has acknowledged the end:
# its gadget leaves the bus the moment the reply has left its port, and the host hears
# of both at nearly the same instant. The reply decides: the device has the image.
@pytest.mark.parametrize("front_end", ["pelloran-cli", "window"])
def test_a_device_that_restarts_after_acknowledging_the_end_has_succeeded(build_dir, plugged, cli, xserver, pelloran,
                                                                         window_title, image, payload, tmp_path,
                                                                         front_end):
    received = tmp_path / "received.bin"
    with plugged(build_dir, DEVICE, packet_size=64, faults="restart:end", received=received,
                 **STREAMING) as (midi, device):
        # Looked at often: the card's counters go with it when the device leaves the bus.
        record = KernelRecord(interval=0.005)
        transcript = tmp_path / "update.log"
        if front_end == "pelloran-cli":
            result = run(cli, "--json", "update", image, "--log", transcript, env=midi.env())
            ended = time.monotonic()
            said = json_events(result.stdout)[-1]
        else:
            said, ended, _ = update_through_the_window(xserver, pelloran, window_title, midi, image, "Update succeed")
        device.wait_unplugged(timeout=60)
        pulled = device.arrivals("unplugged")[-1]
        evidence = record.since()

    if "Update succeed" not in str(said):
        told = transcript.read_text().splitlines()[-6:] if transcript.exists() else []
        print("\n" + "\n".join([f"{front_end} said {said}", *told, evidence]), flush=True)
    assert "Update succeed" in str(said), said
    assert received.read_bytes() == payload
    figure(f"a device restarting after the end: {front_end}'s result {ended - pulled:+.2f} s from the device "
           "process's word that it is off the bus")


def test_a_device_that_streamed_clock_with_no_program_listening_answers_the_first_handshake(build_dir, plugged, cli, image,
                                                                                               payload, tmp_path):
    # Plugged in long before the update, as a user's device is: with no program reading
    # it, its buffer for the host fills with MIDI clock, which the host takes all at once
    # when the program opens the port, ahead of the reply.
    received = tmp_path / "received.bin"
    with plugged(build_dir, DEVICE, packet_size=64, received=received, clock_bpm=1000, active_sensing=True) as (midi, device):
        gadget = f"card{device.address.split(':')[1].split(',')[0]} midi0 Output 0"
        wait_until(lambda: midi_counters().get(gadget, {}).get("Avail") == 0, "the device's buffer full of clock", 60)
        record = KernelRecord(interval=0.02)
        result = run(cli, "--json", "update", image, env=midi.env())
        stats = device.stop()
        record.since()

    lost = record.failures.get("Pelloran")

    assert result.returncode == 0, (result.stdout, result.stderr)
    assert received.read_bytes() == payload
    # The program's client is listed only while it runs: a short update can end between two
    # looks, and then the one handshake answered (below) is what shows nothing was lost.
    assert not lost, f"the kernel dropped {lost} events for the program"
    assert stats["handshakes"] == 1, stats
