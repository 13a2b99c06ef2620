# SPDX-License-Identifier: GPL-3.0-or-later
"""The Debian package as a user meets it: what it holds and where, what it
depends on, its desktop entry and AppStream metadata, and an install with
apt-get from which the program starts and shows its window, then removal."""

import configparser
import os
import re
import shutil
import subprocess
import xml.etree.ElementTree as ET

import pytest

from harness.x11 import Program

HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
PACKAGE = "pelloran"


def run(*argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, check=True, **kwargs).stdout


def contents(deb):
    """{path: mode} of the files (not folders) the package installs."""
    files = {}
    for line in run("dpkg-deb", "--contents", deb).splitlines():
        mode, *_, path = line.split()
        if not mode.startswith("d"):
            files[path[1:]] = mode  # "./usr/..." -> "/usr/..."
    return files


def app_id_of(files):
    [entry] = [p for p in files if p.startswith("/usr/share/applications/")]
    assert entry.endswith(".desktop")
    return os.path.basename(entry)[:-len(".desktop")]


@pytest.fixture(scope="module")
def unpacked(deb, tmp_path_factory):
    root = tmp_path_factory.mktemp("deb")
    run("dpkg-deb", "--extract", deb, str(root))
    return root


def desktop_entry(path):
    parser = configparser.RawConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def test_files_are_where_they_belong_and_nothing_else(deb):
    files = contents(deb)
    app_id = app_id_of(files)
    assert re.fullmatch(r"[a-z]+(\.[a-z]+)+", app_id), "a reverse-DNS id, as AppStream wants"

    expected = {"/usr/bin/pelloran", "/usr/bin/pelloran-cli",
                f"/usr/share/applications/{app_id}.desktop",
                f"/usr/share/metainfo/{app_id}.metainfo.xml",
                "/usr/share/doc/pelloran/copyright", "/usr/share/doc/pelloran/README.txt",
                "/usr/share/man/man1/pelloran-cli.1.gz", "/usr/share/bash-completion/completions/pelloran-cli"}
    expected |= {f"/usr/share/icons/hicolor/{s}x{s}/apps/{app_id}.png" for s in HICOLOR_SIZES}
    # Exactly these: no test-only program, no library, no header.
    assert set(files) == expected
    assert files["/usr/bin/pelloran"] == files["/usr/bin/pelloran-cli"] == "-rwxr-xr-x"
    assert all(mode == "-rw-r--r--" for path, mode in files.items() if not path.startswith("/usr/bin/"))


def test_control_fields_and_computed_dependencies(deb, version, unpacked, tmp_path):
    fields = dict(line.split(": ", 1) for line in run(
        "dpkg-deb", "--field", deb, "Package", "Version", "Architecture", "Depends", "Recommends").splitlines())
    assert fields["Package"] == PACKAGE
    assert fields["Version"] == version
    assert fields["Architecture"] == run("dpkg", "--print-architecture").strip()

    def names(relation):
        return {item.split()[0] for item in relation.split(", ")}

    # What dpkg-shlibdeps makes of the two programs now, independently of the build.
    control = tmp_path / "debian" / "control"
    control.parent.mkdir()
    control.write_text("Source: pelloran\n\nPackage: pelloran\nArchitecture: any\n")
    computed = run("dpkg-shlibdeps", "-O", f"-e{unpacked}/usr/bin/pelloran",
                   f"-e{unpacked}/usr/bin/pelloran-cli", cwd=tmp_path).strip()
    computed = computed.split("shlibs:Depends=", 1)[1]
    depends = fields["Depends"].split(", ")
    assert set(computed.split(", ")) <= set(depends), "every library the programs link, versions included"
    assert {"libc6", "libstdc++6", "libasound2", "libfreetype6", "libpng16-16"} <= names(computed)

    # The X libraries the framework opens at run time, which no ELF file names.
    assert {"libx11-6", "libxext6"} <= names(fields["Depends"])
    assert names(fields["Recommends"]) == {"libxcursor1", "libxinerama1", "libxrandr2"}
    assert all("(>" in item for item in depends), "each with its least version"


def test_desktop_entry_and_metainfo_are_valid_and_agree(deb, version, unpacked):
    app_id = app_id_of(contents(deb))
    desktop_path = unpacked / f"usr/share/applications/{app_id}.desktop"
    metainfo_path = unpacked / f"usr/share/metainfo/{app_id}.metainfo.xml"

    result = subprocess.run(["desktop-file-validate", str(desktop_path)], capture_output=True, text=True)
    assert (result.returncode, result.stdout + result.stderr) == (0, "")
    result = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo_path)],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "I:" not in result.stdout and "P:" not in result.stdout and "W:" not in result.stdout, result.stdout

    entry = desktop_entry(desktop_path)
    assert entry["Exec"] == "pelloran" and entry["Icon"] == app_id
    assert entry["StartupWMClass"] == "Pelloran"
    assert entry["Name"] == "Pelloran"

    component = ET.parse(metainfo_path).getroot()
    assert component.findtext("id") == app_id
    assert component.find("launchable").text == f"{app_id}.desktop"
    assert component.findtext("project_license") == "GPL-3.0-or-later"
    assert [r.get("version") for r in component.iter("release")] == [version]
    for binary in component.iter("binary"):
        assert (unpacked / "usr/bin" / binary.text).is_file()


def test_notices_carry_the_frameworks_and_the_fonts(unpacked):
    copyright_text = (unpacked / "usr/share/doc/pelloran/copyright").read_text()
    assert "License: GPL-3.0-or-later" in copyright_text
    assert "/usr/share/common-licenses/GPL-3" in copyright_text
    with open("/usr/share/doc/juce-modules-source/copyright") as f:
        assert f.read() in copyright_text, "the framework's notice, as Debian ships it"
    assert "SIL OPEN FONT LICENSE Version 1.1" in copyright_text


def is_installed():
    result = subprocess.run(["dpkg-query", "--show", "--showformat=${Status}", PACKAGE],
                            capture_output=True, text=True)
    return result.returncode == 0 and "install ok installed" in result.stdout


def known_to_dpkg():
    """Installed, half-installed or with its configuration left: anything but purged."""
    return subprocess.run(["dpkg-query", "--show", PACKAGE], capture_output=True).returncode == 0


def apt_get(*args, cwd=None):
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    result = subprocess.run([*sudo, "apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", *args], cwd=cwd,
                            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    assert result.returncode == 0, f"apt-get {' '.join(args)}: {result.stderr}"


@pytest.fixture()
def installed(deb):
    """Installs the package as a user does, and removes it again whatever happens."""
    if known_to_dpkg():
        pytest.fail(f"{PACKAGE} is on this machine already; remove it first (apt-get purge {PACKAGE})")
    try:
        apt_get("install", "./" + os.path.basename(deb), cwd=os.path.dirname(deb))
        yield
    finally:
        if known_to_dpkg():
            apt_get("remove", "--purge", PACKAGE)


def test_installs_with_apt_starts_from_its_menu_entry_and_is_removed(deb, version, window_title, installed,
                                                                     xserver):
    app_id = app_id_of(contents(deb))
    assert is_installed()
    entry = desktop_entry(f"/usr/share/applications/{app_id}.desktop")
    assert shutil.which(entry["Exec"]) == "/usr/bin/pelloran", "the menu starts the installed program"
    assert os.path.isfile(f"/usr/share/icons/hicolor/48x48/apps/{entry['Icon']}.png")
    assert run("pelloran-cli", "--version").strip() == version
    page = subprocess.run(["man", "pelloran-cli"], capture_output=True, text=True, env={**os.environ, "MANPAGER": "cat"})
    assert page.returncode == 0 and "EXIT STATUS" in page.stdout, page.stderr
    completed = run("bash", "-c", "source /usr/share/bash-completion/completions/pelloran-cli; "
                    "COMP_WORDS=(pelloran-cli update --dr); COMP_CWORD=2; _pelloran_cli; echo ${COMPREPLY[*]}")
    assert completed.strip() == "--dry-run"

    program = Program(xserver, [entry["Exec"]])
    try:
        window = program.find_window(re.escape(window_title))
        assert program.geometry(window)[2:] == (400, 200)
        assert program.window_class(window)[1] == entry["StartupWMClass"], "the desktop ties the window to its entry"
        assert program.window_icon(window) is not None
        program.close(window)
        assert program.wait(timeout=15) == 0
    finally:
        program.kill()

    apt_get("remove", "--purge", PACKAGE)
    assert not known_to_dpkg()
    assert not os.path.exists("/usr/bin/pelloran") and not os.path.exists(f"/usr/share/applications/{app_id}.desktop")
