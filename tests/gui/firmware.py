# SPDX-License-Identifier: GPL-3.0-or-later
"""An independent reading of the firmware image and the data packets that
Pelloran must send for it, to check its log against."""

import struct


def make_image(names, major, minor, payload, checksum=None):
    payload = bytes(payload)
    header = b"FRMW" + struct.pack("<I", len(payload)) + b"\0\0" + bytes([minor, major]) + b"\0\0"
    header += bytes([sum(payload) & 0xFF if checksum is None else checksum, 0])
    header += names.encode("utf-8").ljust(16, b"\0")[:16] + bytes(16)
    return header + payload


def payload_of(image):
    (length,) = struct.unpack_from("<I", image, 4)
    return image[48:48 + length]


def expected_packets(payload, packet_size):
    """Every data packet as the log prints it: lowercase hex bytes, single spaces."""
    nibbles = []
    for b in payload:
        nibbles += [b >> 4, b & 0x0F]
    per_packet = 2 * packet_size
    count = (len(nibbles) + per_packet - 1) // per_packet
    packets = []
    for k in range(count):
        chunk = nibbles[k * per_packet:(k + 1) * per_packet]
        chunk += [0] * (per_packet - len(chunk))
        checksum = sum(chunk) & 0xFF
        message = [0xF0, 0x7E, 0x48, 0x04, k & 0x7F] + chunk + [checksum >> 4, checksum & 0x0F, 0xF7]
        packets.append(" ".join("%02x" % b for b in message))
    return packets


def expected_log(payload, packet_size):
    lines = ["scanAndSetMidiDevice", "scanAndSetMidiDevice"]
    for index, packet in enumerate(expected_packets(payload, packet_size)):
        lines += [f"Send Data, index: {index}", packet]
    return lines
