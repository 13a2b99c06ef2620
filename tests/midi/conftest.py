# SPDX-License-Identifier: GPL-3.0-or-later
"""What the suites over the emulated MIDI system share: one image for the device
they update, and its payload to compare with what the device received."""

import pytest

from harness.firmware import DEVICE, SAMPLE_PAYLOAD, make_image


@pytest.fixture()
def payload():
    return SAMPLE_PAYLOAD


@pytest.fixture()
def image(tmp_path):
    path = tmp_path / "synth-v1.3.bin"
    path.write_bytes(make_image(DEVICE, 1, 3, SAMPLE_PAYLOAD))
    return path
