# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows suite runs the cross tree's programs under Wine. One X server
and one running Wine serve the whole session: Wine's desktop process stays
bound to the display it was started on."""

import os

import pytest

from harness import project
from harness.wine import WinePrefix
from harness.x11 import XServer


@pytest.fixture(scope="session")
def windows_build(required_env):
    return required_env("PELLORAN_WINDOWS_BUILD_DIR", "scripts/test-windows.sh sets it to the cross build tree")


def _built(windows_build, name):
    path = project.program(windows_build, name, ".exe")
    assert os.path.isfile(path), f"{path} is missing: run scripts/build-windows.sh"
    return path


@pytest.fixture(scope="session")
def exe(windows_build):
    return _built(windows_build, project.PELLORAN)


@pytest.fixture(scope="session")
def sim_exe(windows_build):
    """The program with the simulated device behind its MIDI ports."""
    return _built(windows_build, project.PELLORAN_SIM)


@pytest.fixture(scope="session")
def cli_exe(windows_build):
    return _built(windows_build, project.CLI)


@pytest.fixture(scope="session")
def version(windows_build):
    """The version the cross tree was built as."""
    return project.version(windows_build)


@pytest.fixture(scope="session")
def build_dir():
    """The native release tree, for comparing the two builds' pictures."""
    path = os.environ.get("PELLORAN_BUILD_DIR")
    if not path:
        pytest.skip("PELLORAN_BUILD_DIR (the Linux release tree) is not set")
    return path


@pytest.fixture(scope="session")
def screenshots_dir(screenshots_dir):
    path = os.path.join(screenshots_dir, "windows")
    os.makedirs(path, exist_ok=True)
    return path


@pytest.fixture(scope="session")
def xserver():
    with XServer() as server:
        yield server


@pytest.fixture(scope="session")
def wine(xserver, windows_build):
    with WinePrefix(windows_build).running(xserver) as prefix:
        yield prefix
