# SPDX-License-Identifier: GPL-3.0-or-later
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from xharness import XServer  # noqa: E402


def _binary(name):
    build = os.environ.get("PELLORAN_BUILD_DIR")
    if not build:
        pytest.exit("PELLORAN_BUILD_DIR is not set: scripts/test.sh sets it to the release build tree")
    return os.path.join(build, name)


@pytest.fixture(scope="session")
def pelloran():
    return _binary("Pelloran_artefacts/Release/Pelloran")


@pytest.fixture(scope="session")
def pelloran_sim():
    return _binary("tools/sim/PelloranSim_artefacts/Release/PelloranSim")


@pytest.fixture(scope="session")
def screenshots_dir():
    path = os.environ.get("PELLORAN_SCREENSHOTS", "/tmp/pelloran-screenshots")
    os.makedirs(path, exist_ok=True)
    return path


@pytest.fixture()
def xserver():
    server = XServer()
    yield server
    server.stop()
