# SPDX-License-Identifier: GPL-3.0-or-later
"""SHA256SUMS beside the release files, as sha256sum -c reads it: one line for
each of the three files, and each sum right."""

import hashlib
import os


def test_names_each_release_file_with_its_sha256(packages_dir, deb, windows_zip, version):
    with open(os.path.join(packages_dir, "SHA256SUMS"), encoding="ascii") as f:
        listed = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in f)
    release_files = {os.path.basename(deb), os.path.basename(windows_zip), f"Pelloran-{version}-web.html"}
    assert set(listed) == release_files
    for name, digest in listed.items():
        with open(os.path.join(packages_dir, name), "rb") as f:
            assert hashlib.sha256(f.read()).hexdigest() == digest, name
