# SPDX-License-Identifier: GPL-3.0-or-later
"""The emulated sequencer as programs see it through the real alsa-lib: numbering,
the System client, the kernel's read format, announcements, subscription rights,
and nothing written before a close is lost. Each client is a Python process under
the preload that drives alsa-lib through ctypes and prints what it saw as JSON."""

import json
import os
import subprocess
import sys
import textwrap

from harness.firmware import DEVICE
from harness.virtual_midi import emulated_device

PRELUDE = textwrap.dedent("""
    import ctypes, json, os, select, struct, sys
    from harness.sequencer_probe import write_sysex
    alsa = ctypes.CDLL("libasound.so.2")
    alsa.snd_seq_client_info_get_name.restype = ctypes.c_char_p
    alsa.snd_seq_port_info_get_name.restype = ctypes.c_char_p
    READ, WRITE, SUBS_READ, SUBS_WRITE = 1, 2, 0x20, 0x40

    def open_client(name, mode=3):
        seq = ctypes.c_void_p()
        assert alsa.snd_seq_open(ctypes.byref(seq), b"default", mode, 0) == 0
        alsa.snd_seq_set_client_name(seq, name.encode())
        return seq

    def new(kind):
        pointer = ctypes.c_void_p()
        getattr(alsa, f"snd_seq_{kind}_malloc")(ctypes.byref(pointer))
        return pointer

    def client_info(seq, number):
        info = new("client_info")
        if alsa.snd_seq_get_any_client_info(seq, number, info) < 0:
            return None
        return dict(name=alsa.snd_seq_client_info_get_name(info).decode(),
                    type=alsa.snd_seq_client_info_get_type(info),
                    card=alsa.snd_seq_client_info_get_card(info),
                    ports=alsa.snd_seq_client_info_get_num_ports(info))

    def port_name(seq, client, port):
        info = new("port_info")
        assert alsa.snd_seq_get_any_port_info(seq, client, port, info) == 0
        return alsa.snd_seq_port_info_get_name(info).decode()

    def descriptor(seq):
        fds = (ctypes.c_int * 2)()
        alsa.snd_seq_poll_descriptors(seq, fds, 1, 1)  # struct pollfd: fd first
        return fds[0]

    def read_raw(seq, timeout=10):
        fd = descriptor(seq)
        assert select.select([fd], [], [], timeout)[0], "nothing to read"
        return os.read(fd, 14000)

    def events(raw):
        # (type, flags, source client, source port, variable data) of each event read
        found, offset = [], 0
        while offset + 28 <= len(raw):
            kind, flags, _, _, sc, sp, dc, dp, length = struct.unpack_from("<BBBB8xBBBBI", raw, offset)
            offset += 28
            data = b""
            if flags & 0x0c == 0x04:
                data = raw[offset:offset + length]
                offset += (length + 27) // 28 * 28
            found.append((kind, flags, sc, sp, data.hex()))
        return found, offset

    HANDSHAKE = bytes([0xF0, 0x7E, 0x48, 0x01, 0xF7])

    def send_sysex(seq, port, message, to=(254, 0)):
        assert write_sysex(alsa, seq, port, message, to) >= 0
""")


def in_client(midi, code, timeout=30):
    """Runs code (after the prelude) as a sequencer client; returns what it printed as JSON."""
    env = midi.env()
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))  # tests/, for the harness
    result = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(code)], env=env,
                            capture_output=True, text=True, timeout=timeout)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def test_clients_are_numbered_and_named_as_the_kernel_does(build_dir):
    with emulated_device(build_dir, DEVICE, card=1) as (midi, device):
        seen = in_client(midi, """
            seq = open_client("Looker")
            system = new("system_info")
            alsa.snd_seq_system_info(seq, system)
            print(json.dumps(dict(
                own=alsa.snd_seq_client_id(seq),
                clients=alsa.snd_seq_system_info_get_cur_clients(system),
                system=client_info(seq, 0), through=client_info(seq, 14), device=client_info(seq, 20),
                own_info=client_info(seq, 128), system_ports=[port_name(seq, 0, 0), port_name(seq, 0, 1)],
                through_port=port_name(seq, 14, 0), device_port=port_name(seq, 20, 0))))
        """)

    assert device.address == "20:0"  # 16 + 4 x card 1
    assert seen["own"] == 128  # the first user client
    assert seen["clients"] == 4
    assert seen["system"] == dict(name="System", type=2, card=-1, ports=2)
    assert seen["system_ports"] == ["Timer", "Announce"]
    assert seen["through"] == dict(name="Midi Through", type=2, card=-1, ports=1)
    assert seen["through_port"] == "Midi Through Port-0"
    assert seen["device"] == dict(name=DEVICE, type=2, card=1, ports=1)
    assert seen["device_port"] == "Demo Synth MIDI 1"
    assert seen["own_info"] == dict(name="Looker", type=1, card=-1, ports=0)


def test_a_reply_is_read_in_the_kernels_format_with_realtime_bytes_as_events(build_dir):
    with emulated_device(build_dir, DEVICE, link="usb", clock_bpm=300) as (midi, _):
        seen = in_client(midi, """
            seq = open_client("Reader")
            port = alsa.snd_seq_create_simple_port(seq, b"in", WRITE | READ, 2)
            assert alsa.snd_seq_connect_from(seq, port, 20, 0) == 0
            assert alsa.snd_seq_connect_to(seq, port, 20, 0) == 0
            send_sysex(seq, port, HANDSHAKE)
            got = []
            while not (any(kind == 130 for kind, *_ in got) and sum(kind == 36 for kind, *_ in got) >= 2):
                raw = read_raw(seq)
                found, used = events(raw)
                assert used == len(raw), "whole 28-byte cells"
                got += found
            print(json.dumps(got))
        """)

    sysex = [e for e in seen if e[0] == 130]
    clocks = [e for e in seen if e[0] == 36]  # SND_SEQ_EVENT_CLOCK
    assert len(sysex) == 1
    reply = bytes.fromhex(sysex[0][4])
    assert reply[:4] == bytes([0xF0, 0x7E, 0x48, 0x01]) and reply[-1] == 0xF7 and len(reply) == 27
    assert sysex[0][2:4] == [20, 0]
    assert clocks, "the clock streams as events of their own"


def test_a_clients_event_filter_leaves_out_what_it_does_not_name(build_dir):
    with emulated_device(build_dir, DEVICE, link="usb", clock_bpm=300, active_sensing=True) as (midi, _):
        seen = in_client(midi, """
            import time
            seq = open_client("Filtered")
            info = new("client_info")
            assert alsa.snd_seq_get_client_info(seq, info) == 0
            alsa.snd_seq_client_info_event_filter_add(info, 130)  # SND_SEQ_EVENT_SYSEX alone
            assert alsa.snd_seq_set_client_info(seq, info) == 0
            port = alsa.snd_seq_create_simple_port(seq, b"in", WRITE | READ, 2)
            assert alsa.snd_seq_connect_from(seq, port, 20, 0) == 0
            assert alsa.snd_seq_connect_to(seq, port, 20, 0) == 0
            send_sysex(seq, port, HANDSHAKE)
            got, fd, until = [], descriptor(seq), time.monotonic() + 1.0  # 5 clocks and 3 Active Sensing at least
            while time.monotonic() < until:
                if select.select([fd], [], [], 0.1)[0]:
                    got += events(os.read(fd, 14000))[0]
            print(json.dumps([kind for kind, *_ in got]))
        """)

    assert seen == [130], "the reply alone, no clock or Active Sensing"


def test_midi_through_sends_on_what_it_is_sent_once(build_dir):
    with emulated_device(build_dir, DEVICE) as (midi, _):
        seen = in_client(midi, """
            seq = open_client("Echo")
            port = alsa.snd_seq_create_simple_port(seq, b"both", WRITE | READ, 2)
            assert alsa.snd_seq_connect_from(seq, port, 14, 0) == 0
            assert alsa.snd_seq_connect_to(seq, port, 14, 0) == 0
            # Through to itself as well: what it sends must not come round again.
            loop = new("port_subscribe")
            alsa.snd_seq_port_subscribe_set_sender(loop, (ctypes.c_ubyte * 2)(14, 0))
            alsa.snd_seq_port_subscribe_set_dest(loop, (ctypes.c_ubyte * 2)(14, 0))
            assert alsa.snd_seq_subscribe_port(seq, loop) == 0
            send_sysex(seq, port, HANDSHAKE)
            send_sysex(seq, port, bytes([0xF0, 0x01, 0xF7]))  # a copy of the first would come before it
            got = []
            while not got or got[-1][4] != "f001f7":
                got += events(read_raw(seq))[0]
            print(json.dumps(got))
        """)

    assert [(kind, [client, port], data) for kind, _, client, port, data in seen] == [
        (130, [14, 0], "f07e4801f7"), (130, [14, 0], "f001f7")]


def test_what_a_client_wrote_before_closing_still_arrives(build_dir):
    with emulated_device(build_dir, DEVICE) as (midi, device):
        in_client(midi, """
            seq = open_client("Hasty")
            port = alsa.snd_seq_create_simple_port(seq, b"out", READ, 2)
            assert alsa.snd_seq_connect_to(seq, port, 20, 0) == 0
            send_sysex(seq, port, HANDSHAKE)
            alsa.snd_seq_close(seq)
            print("null")
        """)
        assert device.wait_for("sysex", timeout=10) == "sysex 5"
        assert device.stop()["handshakes"] == 1


def test_subscription_rights_and_announcements(build_dir):
    with emulated_device(build_dir, DEVICE) as (midi, device):
        seen = in_client(midi, """
            seq = open_client("Watcher")
            watch = alsa.snd_seq_create_simple_port(seq, b"watch", WRITE, 2)
            # The own side needs no subscription rights; the other side does.
            assert alsa.snd_seq_connect_from(seq, watch, 0, 1) == 0
            closed = alsa.snd_seq_create_simple_port(seq, b"closed", WRITE, 2)
            other = open_client("Other")
            other_port = alsa.snd_seq_create_simple_port(other, b"out", READ | SUBS_READ, 2)
            third_party = new("port_subscribe")
            sender, dest = (ctypes.c_ubyte * 2)(alsa.snd_seq_client_id(other), other_port), (ctypes.c_ubyte * 2)(128, closed)
            alsa.snd_seq_port_subscribe_set_sender(third_party, sender)
            alsa.snd_seq_port_subscribe_set_dest(third_party, dest)
            refused = alsa.snd_seq_subscribe_port(other, third_party)
            twice = alsa.snd_seq_connect_from(seq, watch, 0, 1)
            alsa.snd_seq_close(other)
            got = []
            while not any(kind == 61 for kind, *_ in got):  # CLIENT_EXIT
                got += events(read_raw(seq))[0]
            print(json.dumps(dict(refused=refused, twice=twice, kinds=[e[0] for e in got])))
        """)

    assert seen["refused"] == -1  # -EPERM: "closed" takes no subscribers
    assert seen["twice"] == -16  # -EBUSY: already subscribed
    # From the System client: the watcher's own subscription, its second port; then
    # Other's start, its port, its port's end and its exit.
    assert seen["kinds"] == [66, 63, 60, 63, 64, 61]


ECHO_EXCHANGE = """
    from harness.firmware import expected_packets
    seq = open_client("Echo")
    port = alsa.snd_seq_create_simple_port(seq, b"io", WRITE | READ, 2)
    assert alsa.snd_seq_connect_from(seq, port, DEVICE_CLIENT, 0) == 0
    assert alsa.snd_seq_connect_to(seq, port, DEVICE_CLIENT, 0) == 0

    def nibbles(value):
        return [n for b in struct.pack("<I", value) for n in (b >> 4, b & 15)]

    def read_sysex():
        # the pieces of one SysEx from the device, up to its end
        pieces = []
        while not (pieces and pieces[-1].endswith("f7")):
            pieces += [data for kind, _, _, _, data in events(read_raw(seq))[0] if kind == 130]
        return pieces

    def exchange(message):
        send_sysex(seq, port, message)
        return read_sysex()

    exchange(HANDSHAKE)
    exchange(bytes([0xF0, 0x7E, 0x48, 0x02] + nibbles(PACKET) + nibbles(1) + [0xF7]))
    packet = bytes.fromhex(expected_packets(bytes(range(256)) * (PACKET // 256), PACKET)[0].replace(" ", ""))
    send_sysex(seq, port, packet)
"""


def echo_client(device_client, packet_size, then):
    """A client that takes the device through handshake and start, sends it one data
    packet, then runs the code given."""
    return (f"DEVICE_CLIENT, PACKET = {device_client}, {packet_size}\n" + textwrap.dedent(ECHO_EXCHANGE)
            + textwrap.dedent(then))


def test_a_device_sends_sysex_in_pieces_of_at_most_256_bytes(build_dir):
    # The echo fault sends a data packet (520 bytes at P = 256) back as it came.
    with emulated_device(build_dir, DEVICE, link="usb", faults="echo:data") as (midi, _):
        pieces = in_client(midi, echo_client(20, 256, """
            print(json.dumps([read_sysex(), packet.hex()]))
        """))

    pieces, packet = pieces
    assert [len(p) // 2 for p in pieces] == [256, 256, 8]
    assert "".join(pieces) == packet


def test_a_devices_full_output_buffer_drops_what_does_not_fit(build_dir):
    # A 4,208-byte echo (P = 2100) into the device's 4,096-byte output buffer; a program's
    # port, so that no bridge stands between the host and the device.
    with emulated_device(build_dir, DEVICE, port_name="Demo Synth MIDI", link="din",
                         faults="echo:data", packet_size=2100) as (midi, device):
        in_client(midi, echo_client(128, 2100, """
            print("null")
        """))
        device.wait_for("sysex 4208")
        stats = device.stop()

    assert stats["dropped"] == 4208 - 4096
    assert stats["overruns"] == 0
