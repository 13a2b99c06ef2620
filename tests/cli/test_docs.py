# SPDX-License-Identifier: GPL-3.0-or-later
"""pelloran-cli's manual page and bash completion, written at build time from its
help texts: every command and option is in both, and the completion offers what
each place on the command line takes."""

import gzip
import os
import re
import subprocess

import pytest

from harness.cli import environment, run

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
    for code in ("0", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "129", "130", "143"):
        assert re.search(rf"^\s+{code}\s*$", text, re.M) or re.search(rf"^\s+{code}\s+\w", text, re.M), code


@pytest.mark.parametrize("words, offered", [
    (["pelloran-cli", ""], {"ports", "inspect", "update", "pack"}),
    (["pelloran-cli", "--"], {"--help", "--version", "--json", "--quiet", "--log", "--log-bytes", "--trusted-key", "--require-signature"}),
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


def readme_block(after, upto):
    """The README's example lines after the command line `after`, up to the next command."""
    readme = open(os.path.join(os.path.dirname(__file__), "..", "..", "README.md"), encoding="utf-8").read()
    lines = readme[readme.index("    $ " + after) + 1:].splitlines()[1:]
    end = next(i for i, l in enumerate(lines) if l.startswith("    $ ") or not l.startswith("    "))
    return [line[4:] for line in lines[:end]][:upto]


STAMP = re.compile(r"^\S+  run [0-9a-f]{6}  ")  # a line's time and its run's tag


def test_the_readme_bench_session_is_what_the_program_prints(cli_sim, tmp_path):
    (tmp_path / "synth-1.3.raw").write_bytes(bytes((7 * i + 3) & 0xFF for i in range(6000)))
    env = environment(tmp_path, count=3, delay_ms=30)
    env["PELLORAN_SIM_FAULTS_2"] = "nak:data:3:4"
    assert run(cli_sim, "pack", "synth-1.3.raw", "synth-1.3.bin", "--devices", "Demo Synth", "--version", "1.3",
               cwd=tmp_path).returncode == 0
    bench = run(cli_sim, "update", "synth-1.3.bin", "--all", "--log", "bench.log", env=env, cwd=tmp_path)

    assert bench.stdout.decode().splitlines()[-4:] == readme_block("tail -4 bench.txt", 4)
    assert bench.stderr.decode().splitlines() + [f"exit {bench.returncode}"] == \
        readme_block('$cli update synth-1.3.bin --all --log bench.log > bench.txt; echo "exit $?"', 3)
    # The transcript's lines as the README shows them, but for their times.
    logged = [STAMP.sub("", line) for line in (tmp_path / "bench.log").read_text().splitlines() if "output 1" in line]
    shown = [STAMP.sub("", line) for line in readme_block("grep 'output 1' bench.log | tail -6", 6)]
    masked = [re.sub(r"retry after \d+ ms", "retry after N ms", line) for line in logged[-6:]]
    assert masked == [re.sub(r"retry after \d+ ms", "retry after N ms", line) for line in shown]

    one = run(cli_sim, "update", "synth-1.3.bin", "--port", "1", "--json", env=env, cwd=tmp_path)
    assert one.stdout.decode().splitlines()[-1:] == readme_block("$cli update synth-1.3.bin --port 1 --json | tail -1", 1)
