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

import os
import shutil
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


@pytest.fixture(scope="module")
def xserver():
    with XServer() as server:
        yield server


@pytest.fixture(scope="module")
def wine(xserver, tmp_path_factory):
    """The prepared prefix, with the programs and helpers run from the guest's memory."""
    memory = str(tmp_path_factory.mktemp("windows"))
    prefix = WinePrefix(os.path.abspath(WINDOWS_BUILD))
    assert os.path.exists(os.path.join(prefix.path, ".pelloran-ready")), "the stage prepares the prefix on the host"
    for name in ("winlaunch", "winprobe"):
        shutil.copy(prefix.helper(name), memory)
    prefix.launch_exe, prefix.probe_exe = (os.path.join(memory, n + ".exe") for n in ("winlaunch", "winprobe"))
    prefix._build_helpers = lambda: None  # built on the host, copied above
    for name in (project.CLI, project.PELLORAN):
        shutil.copy(project.program(WINDOWS_BUILD, name, ".exe"), memory)
    prefix.programs = memory
    with prefix.running(xserver):
        yield prefix


def program(wine, name):
    return os.path.join(wine.programs, os.path.basename(name) + ".exe")


def test_cli_exe_lists_and_updates_the_usb_device_as_a_script_runs_it(wine, build_dir, plugged, image, payload, tmp_path):
    received = tmp_path / "received.bin"
    cli = program(wine, project.CLI)
    with plugged(build_dir, DEVICE, packet_size=64, received=received, **STREAMING) as (midi, device):
        listed = wine.run_console(cli, "ports", env=MIDI_DRIVER_ON)
        began = time.monotonic()
        code, out, err = wine.run_console(cli, "update", windows_path(image), env=MIDI_DRIVER_ON)
        took = time.monotonic() - began
        stats = device.stop()

    # Wine names a port "<client> - <port>"; the program presents the device's as "<X> MIDI".
    ports = ["   0  Midi Through Port-0", "   1  f_midi - f_midi", f"   2  {DEVICE} MIDI"]
    assert listed[:2] == (0, "\n".join(["Outputs:", *ports, "Inputs:", *ports]) + "\n"), listed
    assert code == 0, (out, err, device.errors())
    assert out.splitlines()[-1] == "Update succeed"
    assert received.read_bytes() == payload
    assert stats["taken"] == 24 and stats["refused"] == 0, stats
    print(f"\nfigure: pelloran-cli.exe under Wine on the kernel: update in {took:.1f} s, Wine's start included", flush=True)


def test_cli_exe_ends_when_the_device_leaves_the_bus(wine, build_dir, plugged, image, tmp_path):
    # Wine's MIDI driver lists the ports once, when it loads, and keeps listing one whose
    # device has gone: the update learns of it only from the device's silence, after the
    # time-outs of three resends. Started by a Windows program: after a device has left,
    # Wine's driver can fault on the way out even before the program's own quick end.
    received = tmp_path / "received.bin"
    cli = program(wine, project.CLI)
    with plugged(build_dir, DEVICE, packet_size=64, faults="vanish:data:5", received=received,
                 **STREAMING) as (midi, device):
        code, out, err = wine.run_console(cli, "--json", "update", windows_path(image), env=MIDI_DRIVER_ON,
                                          windows_caller=True)
        ended = time.monotonic()
        pulled = device.arrivals("unplugged")

    assert code == 5, (out, err, device.errors())
    assert pulled, ("the device never left the bus", out, err)
    reason = json_events(out)[-1]["reason"]
    assert (reason["phase"], reason["packet"]) == ("data", 5), reason
    assert err.splitlines()[-1].startswith("pelloran-cli: Update error: "), err
    assert not received.exists()
    print(f"\nfigure: unplugged at data:5: pelloran-cli.exe ended {ended - pulled[-1]:.1f} s after the device left the bus "
          f"({reason['cause']})", flush=True)


def test_a_whole_update_through_the_window_exe(xserver, wine, build_dir, plugged, window_title, image, payload, tmp_path):
    received = tmp_path / "received.bin"
    with plugged(build_dir, DEVICE, packet_size=64, received=received, **STREAMING) as (midi, device):
        exe = WineProgram(xserver, wine, wine.launch_exe, ("redirected", windows_path(program(wine, project.PELLORAN))),
                          lang="en_US.UTF-8", **MIDI_DRIVER_ON)
        try:
            # Wine starts a window program and its file dialog slowly under emulation.
            panel = WinePanel(exe, window_title, timeout=180)
            panel.choose_file(image, timeout=120)
            panel.click_update()
            box = panel.wait_for_info(timeout=120)
            panel.wait_for_info_text(box, "Update succeed", timeout=60)
            panel.dismiss_info(box)
            code = panel.quit()
            errors = exe.wine_errors()
        finally:
            end_programs([exe], program_windows(window_title))
        stats = device.stop()

    assert code == 0, errors
    assert received.read_bytes() == payload
    assert stats["taken"] == 24 and stats["refused"] == 0, stats
