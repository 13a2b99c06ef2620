#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A recorded session replayed: a 1 MiB update recorded from pelloran-cli against the
device process on the emulated sequencer (USB link), then pelloran-cli against the same
process playing the transcript back, at its recorded speed and with its delays scaled
to zero. Prints the three times and the transcript's size. A figure, never a test.

    PYTHONPATH=tests bench/replay-figures.py [RELEASE_BUILD_DIR]
"""
import os
import subprocess
import sys
import tempfile
import time

from harness.firmware import make_image
from harness.virtual_midi import emulated_device

DEVICE = "Demo Synth"
PAYLOAD = bytes((i * 7919 + (i >> 9)) & 0xFF for i in range(1024 * 1024))


def timed_update(build, cli, image, log=None, **device):
    with emulated_device(build, DEVICE, **device) as (midi, process):
        started = time.monotonic()
        done = subprocess.run([cli, "--quiet", "update", image] + (["--log", log] if log else []), env=midi.env(),
                              capture_output=True, text=True)
        took = time.monotonic() - started
        said = [line for line in process.output.seen if line.startswith("replay: ")]
    if done.returncode != 0:
        sys.exit(f"replay-figures: the update ended with exit {done.returncode}: {done.stderr.strip()} {said}")
    return took


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "release"))
    cli = os.path.join(build, "Pelloran_artefacts", "Release", "pelloran-cli")
    with tempfile.TemporaryDirectory() as folder:
        image = os.path.join(folder, "synth-1mib.bin")
        with open(image, "wb") as f:
            f.write(make_image(DEVICE, 1, 3, PAYLOAD))
        log = os.path.join(folder, "bench.log")
        original = timed_update(build, cli, image, log=log, link="usb")
        # The recorded delays hold the link's time: the replay's own link adds none.
        recorded = timed_update(build, cli, image, replay=log, replay_speed=1)
        zero = timed_update(build, cli, image, replay=log, replay_speed="max")
        size = os.path.getsize(log)
    print(f"figure: 1 MiB session ({len(PAYLOAD) // 256} packets of 256 bytes), transcript {size / 1024:.0f} KiB "
          f"({size / len(PAYLOAD):.2f} bytes a payload byte)")
    print(f"figure: original {original:.2f} s over the emulated USB link")
    print(f"figure: replayed at recorded speed {recorded:.2f} s ({recorded / original:.2f} x the original)")
    print(f"figure: replayed with delays scaled to zero {zero:.2f} s ({zero / original:.2f} x the original)")


if __name__ == "__main__":
    main()
