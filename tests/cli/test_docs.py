# SPDX-License-Identifier: GPL-3.0-or-later
"""pelloran-cli's manual page and bash completion, written at build time from its
help texts: every command and option is in both, and the completion offers what
each place on the command line takes."""

import gzip
import os
import re
import subprocess

import pytest

from harness.cli import run

COMMANDS = ("ports", "inspect", "update", "pack")


@pytest.fixture(scope="module")
def docs(build_dir):
    return os.path.join(build_dir, "cli-docs")


def options_in_help(cli, *command):
    return set(re.findall(r"^\s+(?:-h,)?(--[a-z0-9-]+)", run(cli, *command, "--help").stdout.decode(), re.M))


def test_the_manual_page_holds_every_command_option_and_exit_code(cli, docs):
    source = gzip.decompress(open(os.path.join(docs, "pelloran-cli.1.gz"), "rb").read()).decode()
    shown = subprocess.run(["man", "-l", "-"], input=source, capture_output=True, text=True,
                           env={**os.environ, "MANPAGER": "cat", "MANWIDTH": "100"})
    assert shown.returncode == 0, shown.stderr
    text = re.sub(r".\x08", "", shown.stdout)  # no bold or underline
    for command in ("",) + COMMANDS:
        assert f"pelloran-cli {command}".strip() in text
        for name in options_in_help(cli, *([command] if command else [])):
            assert name in text, (command, name)
    for code in ("0", "2", "3", "4", "5", "6", "7", "8", "9", "10", "129", "130", "141", "143"):
        assert re.search(rf"^\s+{code}\s*$", text, re.M) or re.search(rf"^\s+{code}\s+\w", text, re.M), code


@pytest.mark.parametrize("words, offered", [
    (["pelloran-cli", ""], {"ports", "inspect", "update", "pack"}),
    (["pelloran-cli", "--"], {"--help", "--version", "--json", "--quiet", "--log", "--log-bytes"}),
    (["pelloran-cli", "update", "--d"], {"--device", "--dry-run"}),
    (["pelloran-cli", "--json", "update", "img.bin", "--e"], {"--expect-sha256"}),
    (["pelloran-cli", "pack", "--v"], {"--version"}),
    (["pelloran-cli", "update", "--device", ""], set()),          # a name: nothing to offer
    (["pelloran-cli", "ports", "--image", "dir/"], {"dir/img.bin"}),   # a file
    (["pelloran-cli", "inspect", "dir/"], {"dir/img.bin"}),
])
def test_the_completion_offers_what_each_place_takes(cli, docs, tmp_path, words, offered):
    (tmp_path / "dir").mkdir()
    (tmp_path / "dir" / "img.bin").write_bytes(b"")
    script = (f"source {os.path.join(docs, 'pelloran-cli')}; COMP_WORDS=({' '.join(repr(w) for w in words)}); "
              f"COMP_CWORD={len(words) - 1}; _pelloran_cli; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
    result = subprocess.run(["bash", "-c", script], capture_output=True, text=True, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert set(result.stdout.split()) == offered


def test_every_option_of_every_command_can_be_completed(cli, docs):
    completion = open(os.path.join(docs, "pelloran-cli")).read()
    for command in COMMANDS:
        listed = re.search(rf"^\s+{command}\) words=\"([^\"]*)\"", completion, re.M).group(1).split()
        assert options_in_help(cli, command) <= set(listed), command
