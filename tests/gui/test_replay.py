# SPDX-License-Identifier: GPL-3.0-or-later
"""The window program against a recorded device (PelloranSim with PELLORAN_SIM_REPLAY):
each recording of tests/recordings ends in its recorded result box, the program having
sent the recorded messages."""

import re

import pytest

from harness.panel import PanelDriver
from harness.x11 import Program
from recordings.cases import CASES, IMAGE


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.file)
def test_each_recording_ends_in_its_recorded_box(xserver, pelloran_sim, window_title, case):
    env = {"PELLORAN_SIM_REPLAY": case.path, "PELLORAN_SIM_REPLAY_SPEED": "max",
           "LANG": "en_US.UTF-8", "LC_ALL": "", "LC_MESSAGES": ""}
    program = Program(xserver, [pelloran_sim], env=env, keep_stderr=True)
    try:
        panel = PanelDriver(program, window_title)
        panel.choose_file(IMAGE)
        panel.click_update()
        box = panel.wait_for_info(timeout=60)
        assert case.box in panel.read_info(box, case.box)
        panel.dismiss_info(box)
        assert panel.quit() == 0
        said, logged = program.stderr_lines(), program.stdout_lines()
    finally:
        program.kill()

    assert any(re.fullmatch(r"PelloranSim: replay: all \d+ messages as recorded.*", line) for line in said), said
    # As many data packets as the recording has, the window's own log says.
    sent = [line for line in logged if line.startswith("Send Data, index: ")]
    recorded = [line for line in open(case.path).read().splitlines() if "] sent " in line and "(data packet" in line]
    assert len(sent) == len(recorded)
