#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the recorded sessions of this folder again: pelloran-cli updates the device
process, with each case's faults, and its --log transcript is the recording.

    python3 tests/recordings/record.py [--stand-in] [--build-dir build/release]

By default on the real kernel (each device a USB MIDI gadget, in the guest of
scripts/kernel-vm.sh, which this starts); --stand-in: on the user-space sequencer.
The guest's files do not outlive it, so there each recording is printed, a line at a
time, and written here by the host."""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from recordings.cases import CASES, IMAGE  # noqa: E402

MARK = "recording-line "


def record_all(build_dir, out, kernel):
    from harness.virtual_midi import emulated_device
    system = None
    if kernel:
        from harness.kernel_midi import KernelMidi
        system = KernelMidi
    cli = os.path.join(build_dir, "Pelloran_artefacts", "Release", "pelloran-cli")
    for case in CASES:
        log = os.path.join(out, case.file)
        if os.path.exists(log):
            os.remove(log)
        with emulated_device(build_dir, "Demo Synth", system=system, **case.device) as (midi, device):
            done = subprocess.run([cli, "update", IMAGE, "--log", log], env=midi.env(), capture_output=True, text=True)
        print(f"{case.file}: exit {done.returncode} {done.stderr.strip()}", file=sys.stderr, flush=True)
        if kernel:
            with open(log) as f:
                for line in f:
                    print(MARK + case.file + " " + line.rstrip("\n"), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stand-in", action="store_true", help="on the user-space sequencer, not the real kernel")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--in-guest", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    if args.stand_in:
        record_all(build_dir, HERE, kernel=False)
    elif args.in_guest:
        with tempfile.TemporaryDirectory() as out:
            record_all(build_dir, out, kernel=True)
    else:
        guest = subprocess.run([os.path.join(ROOT, "scripts", "kernel-vm.sh"), "--", sys.executable, os.path.abspath(__file__),
                                "--in-guest", "--build-dir", build_dir], cwd=ROOT, stdout=subprocess.PIPE, text=True,
                               errors="replace")
        files = {}
        for line in guest.stdout.splitlines():
            line = line.rstrip("\r")
            if MARK in line:
                name, text = line[line.index(MARK) + len(MARK):].split(" ", 1)
                files.setdefault(name, []).append(text)
        for case in CASES:
            if case.file not in files:
                sys.exit(f"record.py: the guest gave no {case.file} (exit {guest.returncode})")
            with open(os.path.join(HERE, case.file), "w") as f:
                f.write("\n".join(files[case.file]) + "\n")
        print(f"record.py: {len(files)} recordings from the real kernel", file=sys.stderr)


if __name__ == "__main__":
    main()
