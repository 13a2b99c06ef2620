# SPDX-License-Identifier: GPL-3.0-or-later
import os
import sys

import pytest

HERE = os.path.dirname(__file__)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "gui"))  # firmware.py: an independent image writer


def _build_dir():
    build = os.environ.get("PELLORAN_BUILD_DIR")
    if not build:
        pytest.exit("PELLORAN_BUILD_DIR is not set: scripts/test.sh sets it to the release build tree")
    return build


@pytest.fixture(scope="session")
def cli():
    """The product: the system's MIDI ports (none on these machines)."""
    return os.path.join(_build_dir(), "Pelloran_artefacts", "Release", "pelloran-cli")


@pytest.fixture(scope="session")
def cli_sim():
    """The same program with the simulated device behind its ports."""
    return os.path.join(_build_dir(), "tools", "sim", "pelloran-cli-sim")


@pytest.fixture(scope="session")
def project_version():
    import re
    with open(os.path.join(HERE, "..", "..", "CMakeLists.txt")) as f:
        return re.search(r"project\(Pelloran VERSION (\S+)", f.read()).group(1)
