# SPDX-License-Identifier: GPL-3.0-or-later
import os
import sys

import pytest

HERE = os.path.dirname(__file__)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "gui"))  # xharness, panel_driver
from winharness import WinePrefix  # noqa: E402
from xharness import XServer  # noqa: E402


def _required_env(name, what):
    value = os.environ.get(name)
    if not value:
        pytest.exit(f"{name} is not set: scripts/test-windows.sh sets it to {what}")
    return value


@pytest.fixture(scope="session")
def windows_build():
    return _required_env("PELLORAN_WINDOWS_BUILD_DIR", "the cross build tree")


@pytest.fixture(scope="session")
def exe(windows_build):
    path = os.path.join(windows_build, "Pelloran_artefacts", "Release", "Pelloran.exe")
    assert os.path.isfile(path), f"{path} is missing: run scripts/build-windows.sh"
    return path


@pytest.fixture(scope="session")
def sim_exe(windows_build):
    """The program with the simulated device behind its MIDI ports."""
    path = os.path.join(windows_build, "tools", "sim", "PelloranSim_artefacts", "Release", "PelloranSim.exe")
    assert os.path.isfile(path), f"{path} is missing: run scripts/build-windows.sh"
    return path


@pytest.fixture(scope="session")
def linux_build():
    """The native release tree, for comparing the two builds' pictures."""
    path = os.environ.get("PELLORAN_BUILD_DIR")
    if not path:
        pytest.skip("PELLORAN_BUILD_DIR (the Linux release tree) is not set")
    return path


@pytest.fixture(scope="session")
def screenshots_dir():
    path = os.environ.get("PELLORAN_SCREENSHOTS", "/tmp/pelloran-screenshots")
    path = os.path.join(path, "windows")
    os.makedirs(path, exist_ok=True)
    return path


# One X server and one running Wine for the whole session: Wine's desktop
# process stays bound to the display it was started on.
@pytest.fixture(scope="session")
def xserver():
    server = XServer()
    yield server
    server.stop()


@pytest.fixture(scope="session")
def wine(xserver, windows_build):
    prefix = WinePrefix(windows_build, os.path.join(HERE, "..", ".."))
    prefix.start(xserver)
    yield prefix
    prefix.stop()
