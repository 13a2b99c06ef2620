# SPDX-License-Identifier: GPL-3.0-or-later
"""A program built to require signatures refuses an unsigned image, whatever the run
asks, and updates a signed one: pelloran-cli and the window alike."""

import os
import pathlib
import shutil

import pytest

from harness.cli import environment, json_events, run, wire
from harness.firmware import payload_of
from harness.panel import PanelDriver
from harness.project import SOURCE_DIR
from harness.x11 import Program

EXAMPLES = pathlib.Path(SOURCE_DIR) / "examples"
MISSING = "The image has no signature (IMAGE.minisig), and only signed images are accepted."


@pytest.fixture()
def images(tmp_path):
    """The signed example, and the same image without its signature beside it."""
    signed, unsigned = tmp_path / "signed" / "demo.bin", tmp_path / "unsigned" / "demo.bin"
    for image in (signed, unsigned):
        image.parent.mkdir()
        shutil.copy(EXAMPLES / "demo-firmware.bin", image)
    shutil.copy(EXAMPLES / "demo-firmware.bin.minisig", signed.with_name("demo.bin.minisig"))
    return signed, unsigned


def test_the_cli_refuses_an_unsigned_image_and_updates_a_signed_one(cli_sim, images, tmp_path):
    signed, unsigned = images
    env = environment(tmp_path, device="Demo Synth")

    for args in (["update", unsigned], ["update", unsigned, "--all"], ["inspect", unsigned]):
        refused = run(cli_sim, "--json", *args, env=env)
        assert refused.returncode == 10, (args, refused.stderr)
        assert MISSING in refused.stderr.decode(), refused.stderr
    assert json_events(run(cli_sim, "--json", "update", unsigned, env=env).stdout)[-1]["reason"]["cause"] == "signature-missing"
    assert not (tmp_path / "wire.txt").exists() or wire(tmp_path) == []

    updated = run(cli_sim, "update", signed, env=env)
    assert updated.returncode == 0, updated.stderr
    assert "signed by B971EF4E77C5A02D" in updated.stdout.decode().splitlines()[0]
    assert (tmp_path / "received.bin").read_bytes() == payload_of(signed.read_bytes())


def test_the_window_refuses_an_unsigned_image_and_updates_a_signed_one(xserver, pelloran_sim, window_title, images, tmp_path):
    signed, unsigned = images
    program = Program(xserver, [pelloran_sim], env={"PELLORAN_SIM_DEVICE": "Demo Synth", "LANG": "en_US.UTF-8",
                                                    "PELLORAN_SIM_RECEIVED": str(tmp_path / "received.bin")})
    try:
        panel = PanelDriver(program, window_title)
        panel.choose_file(str(unsigned))
        assert panel.editor_text() == "Invalid Firmware"
        assert "has no signature" in panel.label_text()

        panel.choose_file(str(signed))
        assert "signed by" in panel.label_text()
        panel.click_update()
        box = panel.wait_for_info()
        assert "Update succeed" in panel.read_info(box, "Update succeed")
        panel.dismiss_info(box)
        assert panel.quit() == 0
    finally:
        program.kill()
    assert (tmp_path / "received.bin").read_bytes() == payload_of(signed.read_bytes())
