# SPDX-License-Identifier: GPL-3.0-or-later
"""The production window program, Pelloran, in a virtual X server over the
operating system's MIDI (emulated in user space, or the real kernel's), with the device a process of its
own streaming MIDI clock and Active Sensing, found as Linux shows a USB device."""

import pytest

from harness.firmware import DEVICE, expected_log
from harness.panel import update_through_the_window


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
        text, boxed, log = update_through_the_window(xserver, pelloran, window_title, midi, image, message)

    assert message in text
    if faults and faults.startswith("vanish"):
        pulled = device.arrivals("unplugged")[-1]
        print(f"\nfigure: unplugged mid-transfer: the window's box {boxed - pulled:.1f} s after the device left", flush=True)
    if faults is None:
        assert log == expected_log(payload, 64)
        assert received.read_bytes() == payload
    else:
        assert not received.exists()
