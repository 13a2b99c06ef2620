# SPDX-License-Identifier: GPL-3.0-or-later
"""What only the real kernel shows (the kernel stage, in the guest of
scripts/kernel-vm.sh): the gadget seen as a USB MIDI device, the programs'
port names for it, long messages at the USB link's own speed, and the device taken
off the bus mid-transfer. Figures are printed, never held to a time."""

import time

import pytest

from harness.cli import run
from harness.firmware import DEVICE, make_image
from harness.kernel_midi import host_cards
from midi.conftest import ON_KERNEL

pytestmark = pytest.mark.skipif(not ON_KERNEL, reason="the real kernel's USB MIDI (scripts/kernel-vm.sh)")

STREAMING = dict(clock_bpm=120, active_sensing=True)


def figure(text):
    print(f"\nfigure: {text}", flush=True)


def sequencer_clients():
    """{client number: (name, [port names])} from the kernel's own listing."""
    clients, current = {}, None
    with open("/proc/asound/seq/clients") as f:
        for line in f:
            if line.startswith("Client "):
                number, name = line.split(":", 1)
                current = int(number.split()[1])
                clients[current] = (name.split('"')[1], [])
            elif line.strip().startswith("Port ") and current is not None:
                clients[current][1].append(line.split('"')[1])
    return clients


def test_the_kernel_shows_the_gadget_as_a_usb_midi_device(build_dir, plugged, cli):
    with plugged(build_dir, DEVICE, **STREAMING) as (midi, device):
        cards = host_cards()
        clients = sequencer_clients()
        listed = run(cli, "ports", env=midi.env())

    card = device.where.host_card() if False else None  # the gadget is gone once plugged() ends
    usb = [c for c in cards.values() if c[0] == "USB-Audio"]
    assert [(driver, short) for driver, short, _ in usb] == [("USB-Audio", DEVICE)], cards
    assert any(short == "f_midi" for _, short, _ in cards.values()), cards
    assert (DEVICE, [f"{DEVICE} MIDI 1"]) in clients.values(), clients
    names = listed.stdout.decode().splitlines()
    assert names.count(f"   {names.index('Inputs:') - 2}  {DEVICE} MIDI") or f"{DEVICE} MIDI" in listed.stdout.decode()
    figure("kernel: " + "; ".join(f"card {n}: {d} \"{s}\" ({l})" for n, (d, s, l) in sorted(cards.items())))
    figure("kernel: `pelloran-cli ports` lists " + " | ".join(line.strip() for line in names))
