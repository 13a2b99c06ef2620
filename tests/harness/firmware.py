# SPDX-License-Identifier: GPL-3.0-or-later
"""An image writer and a reading of the wire written apart from the program's
own code: the images the tests, the benchmarks and examples/ use, and the data
packets Pelloran must send for one, to check its log against."""

import struct

HEADER_SIZE = 48
# The device the tests' images are made for, and the simulated device's name.
DEVICE = "Demo Synth"
# The payload of the images updates are run with: 1500 bytes, a multiple of no
# packet size the tests use, so the last packet is a short one.
SAMPLE_PAYLOAD = bytes((i * 37 + 11) & 0xFF for i in range(1500))


def image_header(names, major, minor, payload_length, checksum):
    """The 48-byte header; names longer than 16 bytes of UTF-8 are cut."""
    header = b"FRMW" + struct.pack("<I", payload_length) + b"\0\0" + bytes([minor, major]) + b"\0\0"
    header += bytes([checksum, 0])
    header += names.encode("utf-8").ljust(16, b"\0")[:16] + bytes(16)
    return header


def make_image(names, major, minor, payload, checksum=None):
    """A whole image; the stored checksum is the payload's unless told otherwise."""
    payload = bytes(payload)
    return image_header(names, major, minor, len(payload),
                        sum(payload) & 0xFF if checksum is None else checksum) + payload


def payload_of(image):
    (length,) = struct.unpack_from("<I", image, 4)
    return image[HEADER_SIZE:HEADER_SIZE + length]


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
