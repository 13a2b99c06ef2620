# SPDX-License-Identifier: GPL-3.0-or-later
"""The licence and the convention that every source file names it: one
SPDX-License-Identifier line at the top (after a #!, <?xml or <!DOCTYPE line)."""

import os
import re
import subprocess

import pytest

from harness.project import SOURCE_DIR
OURS = "GPL-3.0-or-later"

# Which files are source, and how each kind writes a comment.
KINDS = [
    (re.compile(r".*\.(h|cpp|c|rc)$|.*\.h\.in$"), "// "),
    (re.compile(r"(.*/)?CMakeLists\.txt$|.*\.(cmake|py|sh)$|.*\.desktop\.in$|\.ci/run$"), "# "),
    (re.compile(r".*\.xml\.in$|.*\.html$"), "<!-- "),
    (re.compile(r".*\.(js|mjs)$"), "// "),
    (re.compile(r".*\.css$"), "/* "),
]
# AppStream wants its metadata under a permissive licence of its list.
OTHER_LICENCES = {re.compile(r".*\.metainfo\.xml\.in$"): "FSFAP"}


def tracked_files():
    try:
        out = subprocess.run(["git", "ls-files"], cwd=SOURCE_DIR, capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        pytest.skip("not a git checkout: the tracked files are not known")
    return out.splitlines()


def test_licence_is_the_gpl_version_3():
    with open(os.path.join(SOURCE_DIR, "LICENSE")) as f:
        head = f.read(200)
    assert "GNU GENERAL PUBLIC LICENSE" in head and "Version 3, 29 June 2007" in head


def test_every_source_file_starts_with_its_spdx_line():
    missing = []
    checked = 0
    for path in tracked_files():
        kind = next((prefix for pattern, prefix in KINDS if pattern.fullmatch(path)), None)
        if kind is None:
            continue
        licence = next((l for pattern, l in OTHER_LICENCES.items() if pattern.fullmatch(path)), OURS)
        with open(os.path.join(SOURCE_DIR, path), encoding="utf-8") as f:
            lines = f.read().splitlines()[:2]
        if lines and lines[0].startswith(("#!", "<?xml", "<!DOCTYPE")):
            lines = lines[1:]
        wanted = f"{kind}SPDX-License-Identifier: {licence}"
        if not lines or not lines[0].startswith(wanted):
            missing.append(f"{path}: {wanted}")
        checked += 1
    assert checked > 0
    assert not missing, "first line (after #! or <?xml) should be:\n" + "\n".join(missing)
