# SPDX-License-Identifier: GPL-3.0-or-later
"""The page against a recorded device: the device process plays each recording of
tests/recordings as a port of the emulated MIDI system, Chromium's Web MIDI reaches it,
and the page's result is the recorded one, the device having had the recorded messages."""

import pytest

from harness.browser import PATIENCE_MS
from harness.virtual_midi import VirtualDevice, VirtualSequencer
from recordings.cases import CASES, IMAGE

DEVICE = "Demo Synth"


@pytest.fixture()
def sequencer(build_dir):
    midi = VirtualSequencer(build_dir)
    yield midi
    midi.close()


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.file)
def test_each_recording_gives_the_page_its_recorded_sentence(open_browser, site, sequencer, case):
    device = VirtualDevice(sequencer, DEVICE, port_name=DEVICE + " MIDI", replay=case.path, replay_speed="max")
    try:
        page = open_browser(env=sequencer.env({}))
        page.grant_midi(site.origin)
        page.goto(site.url)
        page.wait_for_text("#midi-message", "MIDI ready.")
        with open(IMAGE, "rb") as f:
            page.choose("demo-firmware.bin", f.read())
        page.wait_for("!document.getElementById('update').disabled")
        page.click("#update")
        page.wait_for("document.getElementById('result').open", PATIENCE_MS)

        assert page.text("#result-message .outcome") == case.box
        device.wait_for("replay: all ")
    finally:
        if device.process.poll() is None:
            device.stop()
