# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows zip as a user meets it: one folder with the two programs, a
README, the licence and the notices; unpacked, the program runs under Wine
and closes with status 0, and so does the command-line program."""

import os
import re
import subprocess
import zipfile

from harness.project import SOURCE_DIR
from harness.wine import WineProgram


def folder_of(version):
    return f"Pelloran-{version}-windows-x64"


def test_holds_the_two_programs_a_readme_the_licence_and_the_notices(windows_zip, version):
    with zipfile.ZipFile(windows_zip) as archive:
        names = {n for n in archive.namelist() if not n.endswith("/")}
        top = folder_of(version)
        # Exactly these: never the test-only builds (PelloranSim.exe, pelloran-cli-sim).
        assert names == {f"{top}/{name}" for name in
                         ("Pelloran.exe", "pelloran-cli.exe", "README.txt", "LICENSE.txt", "NOTICES.txt")}
        read = lambda name: archive.read(f"{top}/{name}").decode("utf-8")  # noqa: E731
        with open(os.path.join(SOURCE_DIR, "LICENSE")) as f:
            assert read("LICENSE.txt") == f.read()
        readme = read("README.txt")
        assert readme.startswith(f"Pelloran {version}\n")
        assert "Pelloran.exe" in readme and "pelloran-cli.exe --help" in readme and "LICENSE.txt" in readme
        notices = read("NOTICES.txt")
        with open("/usr/share/doc/juce-modules-source/copyright") as f:
            assert f.read() in notices, "the framework's notice, as Debian ships it"
        for work in ("SIL OPEN FONT LICENSE Version 1.1", "libpng", "Independent JPEG Group",
                     "Jean-loup Gailly and Mark Adler", "winpthreads"):
            assert work in notices, work


def test_unpacked_programs_run_under_wine_and_end_with_status_0(windows_zip, version, window_title, tmp_path,
                                                                xserver, wine):
    subprocess.run(["unzip", "-q", windows_zip, "-d", str(tmp_path)], check=True)
    folder = tmp_path / folder_of(version)

    assert wine.run_console(folder / "pelloran-cli.exe", "--version")[:2] == (0, version + "\n")

    program = WineProgram(xserver, wine, str(folder / "Pelloran.exe"))
    try:
        window = program.find_window(re.escape(window_title))
        info = program.window_info(window_title)
        assert (info["client_width"], info["client_height"]) == (400, 200)
        program.close(window)
        assert program.wait(timeout=15) == 0
    finally:
        program.kill()
