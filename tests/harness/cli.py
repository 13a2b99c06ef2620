# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs pelloran-cli(-sim) as a script or a person would: through pipes, or on a
pseudo-terminal, with the simulated device configured by PELLORAN_SIM_*."""

import fcntl
import json
import os
import pty
import re
import select
import struct
import subprocess
import termios

from harness.firmware import DEVICE


def environment(tmp_path, device=DEVICE, faults=None, delay_ms=0, packet_size=256, count=1):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PELLORAN_SIM_")}
    env.pop("DISPLAY", None)  # a command-line program needs no display
    env.update(PELLORAN_SIM_RECEIVED=str(tmp_path / "received.bin"),
               PELLORAN_SIM_WIRE=str(tmp_path / "wire.txt"),
               PELLORAN_SIM_REPLY_DELAY_MS=str(delay_ms),
               PELLORAN_SIM_PACKET_SIZE=str(packet_size))
    if device is not None:
        env["PELLORAN_SIM_DEVICE"] = device
    if faults:
        env["PELLORAN_SIM_FAULTS"] = faults
    if count != 1:
        env["PELLORAN_SIM_COUNT"] = str(count)
    return env


def run(program, *args, env=None, cwd=None, timeout=120):
    """Runs to the end with standard output and error piped."""
    return subprocess.run([program, *map(str, args)], env=env, cwd=cwd, capture_output=True,
                          timeout=timeout, stdin=subprocess.DEVNULL)


def json_events(stdout):
    """Every line of standard output as one JSON object."""
    text = stdout.decode() if isinstance(stdout, bytes) else stdout
    return [json.loads(line) for line in text.splitlines()]


STAMP = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)  ")
RUN = re.compile(r"^run ([0-9a-f]{6})  ")
VERSION = re.compile(r"^pelloran-cli \S+, transcript format 2$")
DEVICE_TAG = re.compile(r"^\[output \d+\] ")


def transcript(log, device_tags=False):
    """The --log file's entries without their times and run tags, each of which must be
    there, and without the version line each run starts with (which must be there);
    without the device's "[output N] " too, unless device_tags (--all)."""
    lines = log.read_text().splitlines()
    assert all(STAMP.match(line) for line in lines), lines
    tagged = [STAMP.sub("", line) for line in lines]
    assert all(RUN.match(line) for line in tagged), tagged
    runs = {}
    entries = []
    for line in tagged:
        run_id, text = RUN.match(line).group(1), RUN.sub("", line)
        if run_id not in runs:
            assert VERSION.match(text), f"run {run_id} starts with {text!r}, not its version line"
            runs[run_id] = text
            continue
        entries.append(text if device_tags else DEVICE_TAG.sub("", text))
    return entries


def is_subsequence(part, whole):
    """Every item of part in whole, in the same order (others may come between)."""
    remaining = iter(whole)
    return all(any(item == entry for entry in remaining) for item in part)


def wire(tmp_path, device=1):
    """What the simulated device (the n-th of PELLORAN_SIM_COUNT) received, in short words."""
    name = "wire.txt" if device == 1 else f"wire.txt.{device}"
    return (tmp_path / name).read_text().split("\n")[:-1]


def run_on_terminal(program, *args, env=None, timeout=120, columns=80):
    """Runs with a pseudo-terminal of `columns` as standard output (a pipe for standard
    error); returns the exit code, what the terminal showed, and standard error."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    process = subprocess.Popen([program, *map(str, args)], env=env, stdin=subprocess.DEVNULL,
                               stdout=slave, stderr=subprocess.PIPE)
    os.close(slave)
    shown = bytearray()
    while True:
        ready, _, _ = select.select([master], [], [], timeout)
        if not ready:
            process.kill()
            raise TimeoutError("no output from the program on its terminal")
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the program closed its side of the terminal
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    code = process.wait(timeout=timeout)
    return code, shown.decode(), process.stderr.read().decode()
