# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows programs under Wine on the real kernel's ALSA (the kernel stage, in the
guest of scripts/kernel-vm.sh, with the cross tree in PELLORAN_WINDOWS_BUILD_DIR): the
device a USB MIDI gadget streaming MIDI clock, as in tests/midi/test_kernel.py.

Wine cannot run a program from the host's root as the guest mounts it (9p): it faults
executing a page of the program's code and recurses in its exception dispatch until
its stack is gone. The programs and Wine's helpers are copied into the guest's own
memory first; the prefix, which the stage prepares on the host, stays where it is.
Wine's desktop process keeps the display it started with, so the X server is there
before the first Wine process."""

import itertools
import os
import time

import pytest

from harness import project
from harness.cli import json_events
from harness.firmware import DEVICE
from harness.wine import WinePrefix, WineProgram, end_programs, windows_path
from harness.winpanel import WinePanel, program_windows
from harness.x11 import XServer
from midi.conftest import ON_KERNEL

WINDOWS_BUILD = os.environ.get("PELLORAN_WINDOWS_BUILD_DIR")
pytestmark = pytest.mark.skipif(not (ON_KERNEL and WINDOWS_BUILD),
                                reason="the real kernel's USB MIDI with the cross tree (scripts/test.sh kernel-windows)")

STREAMING = dict(clock_bpm=120, active_sensing=True)
MIDI_DRIVER_ON = dict(WINEDLLOVERRIDES="mscoree,mshtml=")  # Wine's ALSA MIDI driver left on


WINE_CLIENT = "WINE midi driver"  # the sequencer client Wine's MIDI driver opens


class Evidence:
    """When a case's moments came (mark()) and what the device heard (device), printed
    with what the kernel dropped for Wine's client meanwhile, passed or not: Wine's MIDI
    driver reads through the kernel's 200-cell input pool, and whether a drop came during
    an update or after its result tells whether it can have cost a reply."""

    def __init__(self):
        self.start = time.monotonic()
        self.moments = {}
        self.device = None

    def mark(self, name):
        self.moments[name] = time.monotonic()

    def report(self, record):
        failed = record.failures.get(WINE_CLIENT, 0)
        text = f"Wine's client failed {failed} input allocations"
        if WINE_CLIENT in record.first_failure:
            text += f", the first {record.first_failure[WINE_CLIENT] - self.start:.1f} s into the case"
        text += "".join(f"; {name} {at - self.start:.1f} s" for name, at in self.moments.items())
        if self.device is not None:
            sizes = [line.split()[1] for _, line in list(self.device.output.arrivals) if line.startswith("sysex ")]
            runs = [(size, len(list(group))) for size, group in itertools.groupby(sizes)]
            text += (f"; the device heard {len(sizes)} messages of "
                     + ", ".join(size if count == 1 else f"{size} x{count}" for size, count in runs) + " bytes")
        return text


@pytest.fixture(autouse=True)
def evidence(request):
    found = Evidence()
    yield found
    record = getattr(request.node, "kernel_record", None)
    if record is not None:
        print(f"\nfigure: {found.report(record)}", flush=True)


@pytest.fixture(scope="module")
def xserver():
    with XServer() as server:
        yield server


@pytest.fixture(scope="module")
def wine(xserver, tmp_path_factory):
    """The prefix the stage made ready on the host, the programs run from the guest's memory."""
    memory = str(tmp_path_factory.mktemp("windows"))
    with WinePrefix(os.path.abspath(WINDOWS_BUILD), run_from=memory).running(xserver) as prefix:
        yield prefix


def test_cli_exe_lists_and_updates_the_usb_device_as_a_script_runs_it(wine, build_dir, plugged, image, payload, tmp_path,
                                                                       evidence):
    received = tmp_path / "received.bin"
    cli = wine.program(project.CLI)
    with plugged(build_dir, DEVICE, packet_size=64, received=received, **STREAMING) as (midi, device):
        evidence.device = device
        listed = wine.run_console(cli, "ports", env=MIDI_DRIVER_ON)
        evidence.mark("update started")
        began = time.monotonic()
        code, out, err = wine.run_console(cli, "update", windows_path(image), env=MIDI_DRIVER_ON)
        took = time.monotonic() - began
        evidence.mark("ended")
        stats = device.stop()

    # Wine names a port "<client> - <port>"; the program presents the device's as "<X> MIDI".
    ports = ["   0  Midi Through Port-0", "   1  f_midi - f_midi", f"   2  {DEVICE} MIDI"]
    assert listed[:2] == (0, "\n".join(["Outputs:", *ports, "Inputs:", *ports]) + "\n"), listed
    assert code == 0, (out, err, device.errors())
    assert out.splitlines()[-1] == "Update succeed"
    assert received.read_bytes() == payload
    assert stats["taken"] == 24 and stats["refused"] == 0, stats
    print(f"\nfigure: pelloran-cli.exe under Wine on the kernel: update in {took:.1f} s, Wine's start included", flush=True)


def test_a_linux_script_gets_the_cli_exes_code_after_every_update(wine, build_dir, plugged, image, payload, tmp_path,
                                                                    evidence):
    # Started by wine itself: the program ends itself, Wine's MIDI driver's notification
    # thread ended first. On the busy emulated machine the process's own end is slow, and
    # that thread, stopped by Wine where it waits, faulted before it (-11) now and then.
    cli = wine.program(project.CLI)
    results = []
    for run in range(3):
        received = tmp_path / f"received-{run}.bin"
        with plugged(build_dir, DEVICE, packet_size=64, received=received, **STREAMING) as (midi, device):
            evidence.device = device
            code, out, err = wine.run_console(cli, "update", windows_path(image), env=MIDI_DRIVER_ON)
        results.append((code, out.splitlines()[-1:], received.exists() and received.read_bytes() == payload))

    assert results == [(0, ["Update succeed"], True)] * 3, results


def test_cli_exe_has_succeeded_when_the_device_restarts_after_acknowledging_the_end(wine, build_dir, plugged, image,
                                                                                   payload, tmp_path, evidence):
    # A device that restarts to run its new firmware once it has acknowledged the end
    # leaves the bus at once: the reply decides, and the program ends with its own code.
    received = tmp_path / "received.bin"
    cli = wine.program(project.CLI)
    with plugged(build_dir, DEVICE, packet_size=64, faults="restart:end", received=received,
                 **STREAMING) as (midi, device):
        evidence.device = device
        code, out, err = wine.run_console(cli, "update", windows_path(image), env=MIDI_DRIVER_ON)
        device.wait_unplugged(timeout=60)

    assert (code, out.splitlines()[-1:]) == (0, ["Update succeed"]), (out, err, device.errors())
    assert received.read_bytes() == payload


def test_cli_exe_ends_when_the_device_leaves_the_bus(wine, build_dir, plugged, image, tmp_path, evidence):
    # Wine's MIDI driver lists the ports once, when it loads, and keeps listing one whose
    # device has gone: the update learns of it only from the device's silence, after the
    # time-outs of three resends. Started by wine itself, as a Linux script starts it.
    received = tmp_path / "received.bin"
    cli = wine.program(project.CLI)
    with plugged(build_dir, DEVICE, packet_size=64, faults="vanish:data:5", received=received,
                 **STREAMING) as (midi, device):
        evidence.device = device
        evidence.mark("update started")
        code, out, err = wine.run_console(cli, "--json", "update", windows_path(image), env=MIDI_DRIVER_ON)
        ended = time.monotonic()
        evidence.mark("ended")
        pulled = device.arrivals("unplugged")

    assert code == 5, (out, err, device.errors())
    assert pulled, ("the device never left the bus", out, err)
    reason = json_events(out)[-1]["reason"]
    assert (reason["phase"], reason["packet"]) == ("data", 5), reason
    assert err.splitlines()[-1].startswith("pelloran-cli: Update error: "), err
    assert not received.exists()
    print(f"\nfigure: unplugged at data:5: pelloran-cli.exe ended {ended - pulled[-1]:.1f} s after the device left the bus "
          f"({reason['cause']})", flush=True)


def test_a_whole_update_through_the_window_exe(xserver, wine, build_dir, plugged, window_title, image, payload, tmp_path,
                                               evidence):
    received = tmp_path / "received.bin"
    with plugged(build_dir, DEVICE, packet_size=64, received=received, **STREAMING) as (midi, device):
        evidence.device = device
        exe = WineProgram(xserver, wine, wine.launch_exe, ("redirected", windows_path(wine.program(project.PELLORAN))),
                          lang="en_US.UTF-8", **MIDI_DRIVER_ON)
        try:
            # Wine starts a window program and its file dialog slowly under emulation.
            panel = WinePanel(exe, window_title, timeout=180)
            evidence.mark("window shown")
            panel.choose_file(image, timeout=120)
            evidence.mark("file chosen")
            panel.click_update()
            box = panel.wait_for_info(timeout=120)
            panel.wait_for_info_text(box, "Update succeed", timeout=60)
            evidence.mark("result shown")
            panel.dismiss_info(box)
            code = panel.quit()
            evidence.mark("ended")
            errors = exe.wine_errors()
        finally:
            end_programs([exe], program_windows(window_title))
        stats = device.stop()

    assert code == 0, errors
    assert received.read_bytes() == payload
    assert stats["taken"] == 24 and stats["refused"] == 0, stats
