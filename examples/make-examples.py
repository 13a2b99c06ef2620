#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the sample firmware images used by the demo and the GUI tests."""

import os
import struct


def image(names, major, minor, payload):
    header = b"FRMW" + struct.pack("<I", len(payload)) + b"\0\0" + bytes([minor, major]) + b"\0\0"
    header += bytes([sum(payload) & 0xFF, 0]) + names.encode("utf-8").ljust(16, b"\0")[:16] + bytes(16)
    return header + payload


def pseudo_random(size, seed):
    out = bytearray(size)
    x = seed
    for i in range(size):
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        out[i] = x >> 24
    return bytes(out)


here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "demo-firmware.bin"), "wb") as f:
    f.write(image("Demo Synth", 1, 2, pseudo_random(6000, 7)))
