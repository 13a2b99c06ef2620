# SPDX-License-Identifier: GPL-3.0-or-later
"""The leak check runs the programs of the AddressSanitizer tree."""

import os

import pytest

from harness import project


@pytest.fixture(scope="session")
def build_dir(required_env):
    return required_env("PELLORAN_ASAN_BUILD_DIR",
                        "point it at a build tree configured with -DPELLORAN_SANITIZE=address,undefined")


@pytest.fixture(scope="session")
def program_path(build_dir):
    """A program of that tree, once it is there and sanitized."""
    def sanitized(name):
        path = project.program(build_dir, name)
        if not os.path.exists(path):
            pytest.exit(f"{path} is missing: cmake --build {build_dir} --target Pelloran PelloranSim")
        with open(path, "rb") as f:
            if b"__lsan_do_leak_check" not in f.read():
                pytest.exit(f"{path} is not built with AddressSanitizer: the leak check would prove nothing")
        return path
    return sanitized
