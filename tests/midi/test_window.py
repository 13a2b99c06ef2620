# SPDX-License-Identifier: GPL-3.0-or-later
"""The production window program, Pelloran, in a virtual X server over the
operating system's MIDI (emulated in user space, or the real kernel's), with the device a process of its
own streaming MIDI clock and Active Sensing, found as Linux shows a USB device."""

import time

import pytest

from harness.firmware import DEVICE, expected_log
from harness.panel import PanelDriver
from harness.x11 import Program



@pytest.mark.parametrize("faults, message", [
    (None, "Update succeed"),
    ("nak:data:3:4", "Update error"),
    ("vanish:data:5", "Update error"),  # unplugged mid-transfer
])
def test_an_update_through_the_window(build_dir, plugged, xserver, pelloran, window_title, image, payload, tmp_path,
                                      faults, message):
    received = tmp_path / "received.bin"
    with plugged(build_dir, DEVICE, packet_size=64, link="usb", faults=faults, received=received,
                 clock_bpm=120, active_sensing=True) as (midi, device):
        env = midi.env({})
        env.update(LANG="en_US.UTF-8", LC_ALL="", LC_MESSAGES="")
        program = Program(xserver, [pelloran], env=env)
        try:
            panel = PanelDriver(program, window_title)
            panel.choose_file(str(image))
            panel.click_update()
            box = panel.wait_for_info(timeout=60)
            boxed = time.monotonic()
            text = panel.read_info(box, message)
            panel.dismiss_info(box)
            assert panel.quit() == 0
            log = program.stdout_lines()
        finally:
            program.kill()

    assert message in text
    if faults and faults.startswith("vanish"):
        pulled = device.arrivals("unplugged")[-1]
        print(f"\nfigure: unplugged mid-transfer: the window's box {boxed - pulled:.1f} s after the device left", flush=True)
    if faults is None:
        assert log == expected_log(payload, 64)
        assert received.read_bytes() == payload
    else:
        assert not received.exists()
