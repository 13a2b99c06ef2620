#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the sample firmware images used by the demo and the GUI tests, with the
tests' own image writer. From the top folder:

    PYTHONPATH=tests python3 examples/make-examples.py
"""

import os
import sys

try:
    from harness.firmware import make_image
except ModuleNotFoundError:
    sys.exit("the image writer is in tests/harness: run PYTHONPATH=tests python3 examples/make-examples.py")


def pseudo_random(size, seed):
    out = bytearray(size)
    x = seed
    for i in range(size):
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        out[i] = x >> 24
    return bytes(out)


here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "demo-firmware.bin"), "wb") as f:
    f.write(make_image("Demo Synth", 1, 2, pseudo_random(6000, 7)))
