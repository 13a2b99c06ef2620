# SPDX-License-Identifier: GPL-3.0-or-later
"""What the suites over the emulated MIDI system share: one image for the device
they update, and its payload to compare with what the device received."""

import pytest

from harness.firmware import DEVICE, make_image

# Not a multiple of any packet size used here: the last packet is a short one.
MIDI_PAYLOAD = bytes((i * 37 + 11) & 0xFF for i in range(1500))


@pytest.fixture()
def payload():
    return MIDI_PAYLOAD


@pytest.fixture()
def image(tmp_path):
    path = tmp_path / "synth-v1.3.bin"
    path.write_bytes(make_image(DEVICE, 1, 3, MIDI_PAYLOAD))
    return path
