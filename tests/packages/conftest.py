# SPDX-License-Identifier: GPL-3.0-or-later
"""The package tests read the packages scripts/package.sh wrote; their names
carry the version the release tree was built as."""

import os

import pytest

from harness.wine import WinePrefix


@pytest.fixture(scope="session")
def packages_dir(required_env):
    return required_env("PELLORAN_PACKAGES_DIR", "scripts/test.sh sets it to the folder scripts/package.sh wrote")


def _package(packages_dir, name):
    path = os.path.join(packages_dir, name)
    assert os.path.isfile(path), f"{path} is missing: run scripts/package.sh"
    return path


@pytest.fixture(scope="session")
def deb(packages_dir, version):
    return _package(packages_dir, f"pelloran_{version}_amd64.deb")


@pytest.fixture(scope="session")
def windows_zip(packages_dir, version):
    return _package(packages_dir, f"Pelloran-{version}-windows-x64.zip")


@pytest.fixture()
def wine(xserver, required_env):
    """The Windows build's Wine prefix, made ready for programs on this X server."""
    build = required_env("PELLORAN_WINDOWS_BUILD_DIR", "scripts/test.sh sets it to the cross build tree")
    with WinePrefix(build).running(xserver) as prefix:
        yield prefix
