# SPDX-License-Identifier: GPL-3.0-or-later
"""Where things are: the source tree, each program inside a build tree, and the
version a build tree was made as, read from the header CMake generated there."""

import os
import re
import sys

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# Programs, by their place in a build tree; a Windows tree adds ".exe".
PELLORAN = os.path.join("Pelloran_artefacts", "Release", "Pelloran")
PELLORAN_SIM = os.path.join("tools", "sim", "PelloranSim_artefacts", "Release", "PelloranSim")
CLI = os.path.join("Pelloran_artefacts", "Release", "pelloran-cli")
CLI_SIM = os.path.join("tools", "sim", "pelloran-cli-sim")


def program(build_dir, name, suffix=""):
    return os.path.join(build_dir, name + suffix)


def version(build_dir):
    """The version the tree was built as: "major.minor.patch"."""
    header = os.path.join(build_dir, "generated", "PelloranVersion.h")
    with open(header) as f:
        found = re.search(r'#define PELLORAN_VERSION_STRING "([^"]+)"', f.read())
    if found is None:
        raise RuntimeError(f"{header} defines no PELLORAN_VERSION_STRING")
    return found[1]


def version_numbers(version_string):
    """(major, minor, patch) of a version string."""
    return tuple(int(part) for part in version_string.split("."))


def window_title(version_string):
    """The main window's title, exactly: the same in every language."""
    return f"Firmware Update {version_string}"


if __name__ == "__main__":
    # For the shell scripts: python3 -m harness.project window-title <build-dir>
    if len(sys.argv) != 3 or sys.argv[1] != "window-title":
        sys.exit("usage: python3 -m harness.project window-title <build-dir>")
    print(window_title(version(sys.argv[2])))
