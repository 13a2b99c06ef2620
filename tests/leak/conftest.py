# SPDX-License-Identifier: GPL-3.0-or-later
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "gui"))
from xharness import XServer  # noqa: E402


def _binary(name):
    build = os.environ.get("PELLORAN_ASAN_BUILD_DIR")
    if not build:
        pytest.exit("PELLORAN_ASAN_BUILD_DIR is not set: point it at a build tree configured "
                    "with -DPELLORAN_SANITIZE=address,undefined")
    path = os.path.join(build, name)
    if not os.path.exists(path):
        pytest.exit(f"{path} is missing: cmake --build {build} --target Pelloran PelloranSim")
    with open(path, "rb") as f:
        if b"__lsan_do_leak_check" not in f.read():
            pytest.exit(f"{path} is not built with AddressSanitizer: the leak check would prove nothing")
    return path


@pytest.fixture(scope="session")
def pelloran():
    return _binary("Pelloran_artefacts/Release/Pelloran")


@pytest.fixture(scope="session")
def pelloran_sim():
    return _binary("tools/sim/PelloranSim_artefacts/Release/PelloranSim")


@pytest.fixture()
def xserver():
    server = XServer()
    yield server
    server.stop()
