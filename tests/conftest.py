# SPDX-License-Identifier: GPL-3.0-or-later
"""Fixtures every Python suite shares: the build tree under test and its
programs, the version it was built as and the window title that gives, a
private X server, a folder for screenshots. A suite's own conftest.py
overrides what differs there: the leak check's sanitized tree, the Windows
suite's cross tree and its one X server for the whole session."""

import os

import pytest

from harness import project
from harness.firmware import DEVICE, SAMPLE_PAYLOAD, make_image
from harness.signatures import make_key, sign
from harness.x11 import XServer


@pytest.fixture(scope="session")
def required_env():
    """Reads a setting the test scripts give; ends the run, saying who sets it, without it."""
    def read(name, what):
        value = os.environ.get(name)
        if not value:
            pytest.exit(f"{name} is not set: {what}")
        return value
    return read


@pytest.fixture(scope="session")
def build_dir(required_env):
    return required_env("PELLORAN_BUILD_DIR", "scripts/test.sh sets it to the release build tree")


@pytest.fixture(scope="session")
def program_path(build_dir):
    """Where a program of the tree under test is: program_path(project.PELLORAN)."""
    return lambda name: project.program(build_dir, name)


@pytest.fixture(scope="session")
def pelloran(program_path):
    return program_path(project.PELLORAN)


@pytest.fixture(scope="session")
def pelloran_sim(program_path):
    """The window program with the simulated device behind its MIDI ports."""
    return program_path(project.PELLORAN_SIM)


@pytest.fixture(scope="session")
def cli(program_path):
    """The command-line program with the system's MIDI ports (none on these machines)."""
    return program_path(project.CLI)


@pytest.fixture(scope="session")
def cli_sim(program_path):
    """The command-line program with the simulated device behind its ports."""
    return program_path(project.CLI_SIM)


@pytest.fixture(scope="session")
def version(build_dir):
    """The version the tree under test was built as."""
    return project.version(build_dir)


@pytest.fixture(scope="session")
def window_title(version):
    return project.window_title(version)


@pytest.fixture(scope="session")
def screenshots_dir():
    path = os.environ.get("PELLORAN_SCREENSHOTS", "/tmp/pelloran-screenshots")
    os.makedirs(path, exist_ok=True)
    return path


@pytest.fixture()
def xserver():
    with XServer() as server:
        yield server


@pytest.fixture()
def signed(tmp_path):
    """An image signed with a fresh key: the image, that key's public file and its secret one."""
    pub, key = make_key(tmp_path / "keys", "maker")
    image = tmp_path / "synth.bin"
    image.write_bytes(make_image(DEVICE, 1, 3, SAMPLE_PAYLOAD))
    sign(image, key)
    return image, pub, key
