# SPDX-License-Identifier: GPL-3.0-or-later
"""The device process playing a recording (pelloran-virtual-device --replay) over the
operating system's MIDI, emulated or the real kernel's: pelloran-cli gets the recorded
result, the device having received the recorded messages."""

import pytest

from harness.cli import json_events, run
from recordings.cases import CASES, IMAGE


@pytest.mark.parametrize("case", [c for c in CASES if not c.slow], ids=lambda c: c.file)
def test_the_device_process_plays_each_recording(build_dir, plugged, cli, case):
    # The clock's recording at its recorded speed, the rest as fast as they go.
    speed = 1 if "clock" in case.file else "max"
    with plugged(build_dir, "Demo Synth", replay=case.path, replay_speed=speed) as (midi, device):
        done = run(cli, "--json", "update", IMAGE, env=midi.env())
        device.wait_for("replay: all ")
        if case.cause == "device-gone":
            device.wait_unplugged()

    assert done.returncode == case.exit_code, done.stderr
    assert json_events(done.stdout)[-1].get("reason", {}).get("cause", "") == case.cause
