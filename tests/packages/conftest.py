# SPDX-License-Identifier: GPL-3.0-or-later
import os
import re
import sys

import pytest

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "..", "gui"))      # xharness
sys.path.insert(0, os.path.join(HERE, "..", "windows"))  # winharness
from winharness import WinePrefix  # noqa: E402
from xharness import XServer  # noqa: E402


def _required_env(name, what):
    value = os.environ.get(name)
    if not value:
        pytest.exit(f"{name} is not set: scripts/test.sh sets it to {what}")
    return value


@pytest.fixture(scope="session")
def packages_dir():
    return _required_env("PELLORAN_PACKAGES_DIR", "the folder scripts/package.sh wrote")


@pytest.fixture(scope="session")
def version():
    """The project's version, as the Linux build generated it."""
    build = _required_env("PELLORAN_BUILD_DIR", "the Linux release build tree")
    with open(os.path.join(build, "generated", "PelloranVersion.h")) as f:
        return re.search(r'PELLORAN_VERSION_STRING "([^"]+)"', f.read())[1]


@pytest.fixture(scope="session")
def deb(packages_dir, version):
    path = os.path.join(packages_dir, f"pelloran_{version}_amd64.deb")
    assert os.path.isfile(path), f"{path} is missing: run scripts/package.sh"
    return path


@pytest.fixture(scope="session")
def windows_zip(packages_dir, version):
    path = os.path.join(packages_dir, f"Pelloran-{version}-windows-x64.zip")
    assert os.path.isfile(path), f"{path} is missing: run scripts/package.sh"
    return path


@pytest.fixture()
def xserver():
    server = XServer()
    yield server
    server.stop()


@pytest.fixture()
def wine(xserver):
    """The Windows build's Wine prefix, made ready for programs on this X server."""
    build = _required_env("PELLORAN_WINDOWS_BUILD_DIR", "the cross build tree")
    prefix = WinePrefix(build, os.path.join(HERE, "..", ".."))
    prefix.start(xserver)
    yield prefix
    prefix.stop()
