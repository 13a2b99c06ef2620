# SPDX-License-Identifier: GPL-3.0-or-later
"""One SysEx event written to a sequencer port through alsa-lib, whole, as a
program that does not pace its output writes it. Runs in a process of its own
under the preload of harness.virtual_midi:

    python3 -m harness.sequencer_probe CLIENT:PORT LENGTH"""

import ctypes
import struct
import sys

SND_SEQ_OPEN_OUTPUT = 1
SND_SEQ_PORT_CAP_READ = 1 << 0
SND_SEQ_PORT_TYPE_MIDI_GENERIC = 1 << 1
SND_SEQ_EVENT_SYSEX = 130
SND_SEQ_EVENT_LENGTH_VARIABLE = 1 << 2
SND_SEQ_QUEUE_DIRECT = 253
SND_SEQ_ADDRESS_SUBSCRIBERS = 254


def write_sysex(alsa, seq, port, message, to=(SND_SEQ_ADDRESS_SUBSCRIBERS, 0)):
    """Writes message as one SysEx event from the client's port, directly; alsa-lib's result."""
    data = ctypes.create_string_buffer(message, len(message))
    # struct snd_seq_event: type, flags, tag, queue, time (8), source, dest, data.ext {len, ptr}.
    event = struct.pack("<BBBB8xBBBBIQ", SND_SEQ_EVENT_SYSEX, SND_SEQ_EVENT_LENGTH_VARIABLE, 0, SND_SEQ_QUEUE_DIRECT,
                        0, port, to[0], to[1], len(message), ctypes.addressof(data))
    raw = ctypes.create_string_buffer(event, len(event))
    return alsa.snd_seq_event_output_direct(seq, raw)


def send_sysex(client, port, length):
    alsa = ctypes.CDLL("libasound.so.2")
    seq = ctypes.c_void_p()
    if alsa.snd_seq_open(ctypes.byref(seq), b"default", SND_SEQ_OPEN_OUTPUT, 0) < 0:
        raise OSError("cannot open the sequencer")
    own = alsa.snd_seq_create_simple_port(seq, b"probe", SND_SEQ_PORT_CAP_READ, SND_SEQ_PORT_TYPE_MIDI_GENERIC)
    if own < 0 or alsa.snd_seq_connect_to(seq, own, client, port) < 0:
        raise OSError(f"cannot connect to {client}:{port}")
    written = write_sysex(alsa, seq, own, bytes([0xF0]) + bytes(length - 2) + bytes([0xF7]))
    alsa.snd_seq_close(seq)
    if written < 0:
        raise OSError(f"the event was not written ({written})")


if __name__ == "__main__":
    address, size = sys.argv[1], int(sys.argv[2])
    client, port = (int(part) for part in address.split(":"))
    send_sysex(client, port, size)
