#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Figures over the operating system's MIDI emulated in user space (the sequencer
# broker and the device as a process), printed, never pass/fail:
#  - pelloran-cli update of a 64 KiB payload at P = 256 over a DIN link, against the
#    wire-time limit (every byte both ways / 3,125 B/s; target <= 1.02);
#  - the same over a link with 1 ms latency each way, against messages x round trip
#    (target <= 1.05), end to end and for the program's own share: the stand-in's
#    broker and device are processes that the kernel's sequencer is not, and the
#    broker's trace tells their hops apart from the program's time;
#  - what one look of the driver's port watch costs, and the time from the device leaving
#    mid-update (handshake, start, data, end) to the result;
#  - the largest packet size whose data packet, written as one SysEx event, reaches a
#    hardware port's device intact, at DIN and USB rates.
#   bench/midi-figures.sh <release-build-dir>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
PYTHONPATH="$root/tests" /usr/bin/python3 - "$build" <<'PY'
import json, os, subprocess, sys, tempfile, time
from harness import project
from harness.firmware import DEVICE, make_image
from harness.virtual_midi import emulated_device

build = sys.argv[1]
cli = project.program(build, project.CLI)
work = tempfile.mkdtemp(prefix="pelloran-midi-bench-")
PACKET = 256
payload = bytes((i * 131 + 7) & 0xFF for i in range(64 * 1024))
image = os.path.join(work, "bench.bin")
with open(image, "wb") as f:
    f.write(make_image(DEVICE, 1, 3, payload))

packets = (len(payload) + PACKET - 1) // PACKET
# Bytes on the wire, host to device: handshake request (6), start (21), packets, end (6);
# device to host: handshake reply (27), one 6-byte acknowledgement per other message.
wire_bytes = 6 + 21 + packets * (2 * PACKET + 8) + 6 + 27 + (packets + 2) * 6
messages = packets + 3


def timed_update(trace=None, **link):
    """Seconds from the handshake request reaching the device to pelloran-cli's result,
    and the median time between two messages reaching the device (what one message
    costs, without the stalls that other work on a busy machine brings), the monotonic
    time of the result, and the device's sequencer client."""
    with emulated_device(build, DEVICE, packet_size=PACKET, trace=trace, **link) as (midi, device):
        env = midi.env()
        env.pop("DISPLAY", None)
        process = subprocess.Popen([cli, "--json", "update", image], env=env, stdout=subprocess.PIPE, text=True)
        ended = None
        for line in process.stdout:
            event = json.loads(line)
            if event["event"] == "result":
                ended = time.monotonic()
                result = event["result"]
        process.wait()
        if result != "success":
            raise RuntimeError(f"the update ended in {result}")
        arrivals = device.arrivals("sysex")
        gaps = sorted(b - a for a, b in zip(arrivals, arrivals[1:]))
        return ended - arrivals[0], gaps[len(gaps) // 2], ended, int(device.address.split(":")[0])


SYSEX = 130  # the sequencer's SysEx event type


def program_share(trace, ended, device_client):
    """From the broker's trace: for each reply handed to the program, the seconds until
    its next message reached the broker, and from the last one to its result."""
    shares, handed = [], None
    with open(trace) as f:
        for line in f:
            seconds, direction, client, kind = line.split()
            if int(kind) != SYSEX or int(client) == device_client:
                continue
            if direction == "out":
                handed = float(seconds)
            elif handed is not None:
                shares.append(float(seconds) - handed)
                handed = None
    return shares, (ended - handed if handed is not None else 0.0)


din, gap, _, _ = timed_update(link="din")
limit = (wire_bytes - 6) / 3125  # from the handshake request's arrival
ideal_gap = (2 * PACKET + 8 + 6) / 3125
print(f"64 KiB at P = {PACKET} over DIN: {din:.2f} s, wire-time limit {limit:.2f} s "
      f"({wire_bytes} bytes / 3125 B/s): {din / limit:.3f}x (target <= 1.02); "
      f"median packet to packet {gap * 1000:.1f} ms against {ideal_gap * 1000:.1f} ms: {gap / ideal_gap:.3f}x")
RUNS = 5  # a short update: one stall of the machine's weighs much; the median run says more
limit = messages * 0.002 - 0.001  # from the handshake request's arrival
runs = []
for run in range(RUNS):
    trace = os.path.join(work, f"broker-trace-{run}.txt")
    late, gap, ended, device_client = timed_update(trace=trace, link="none", latency_ms=1, exact_timing=True)
    shares, last = program_share(trace, ended, device_client)
    runs.append(dict(late=late, gap=gap, own=limit + sum(shares) + last, share=sorted(shares)[len(shares) // 2]))


def spread(key, scale=1.0, digits=3, unit="x"):
    values = sorted(r[key] * scale for r in runs)
    return (f"{values[len(values) // 2]:.{digits}f}{unit} "
            f"(runs {values[0]:.{digits}f}{unit} to {values[-1]:.{digits}f}{unit})")


median = sorted(runs, key=lambda r: r["late"])[len(runs) // 2]
print(f"64 KiB at P = {PACKET}, 1 ms latency each way, median of {RUNS} runs: {median['late']:.3f} s, "
      f"{messages} messages x 2 ms round trip = {limit:.3f} s: {spread('late', 1 / limit)} end to end "
      f"(target <= 1.05); message to message {spread('gap', 1000, unit=' ms')} against 2 ms")
print(f"  the program's own share (from a reply reaching its input to its next message reaching the sequencer, "
      f"and from the last reply to its result): {spread('own', 1 / limit)} (target <= 1.05), "
      f"median {spread('share', 1e6, 0, ' us')} a reply; the rest, {(median['late'] - median['own']) / messages * 1e6:.0f} us "
      f"a message in the median run, is the stand-in's: the broker's and the device's process hops, which the "
      f"kernel routes in place")


def unplugged_to_result(phase):
    """Seconds from the device leaving the sequencer mid-update to pelloran-cli's result, and the cause."""
    with emulated_device(build, DEVICE, packet_size=PACKET, faults=f"vanish:{phase}", link="usb") as (midi, device):
        env = midi.env()
        env.pop("DISPLAY", None)
        process = subprocess.Popen([cli, "--json", "update", image], env=env, stdout=subprocess.PIPE, text=True)
        for line in process.stdout:
            event = json.loads(line)
            if event["event"] == "result":
                ended = time.monotonic()
                cause = event.get("reason", {}).get("cause")
        process.wait()
        return ended - device.arrivals("unplugged")[0], cause


with emulated_device(build, DEVICE, link="usb") as (midi, device):
    look = subprocess.run([os.path.join(build, "bench", "pelloran_bench"), "--benchmark_filter=portWatchLook",
                           "--benchmark_format=json"], env=midi.env(), stdout=subprocess.PIPE, check=True)
    look = json.loads(look.stdout)["benchmarks"][0]
    print(f"one look of the port watch over the emulated sequencer ({int(look['ports'])} ports listed): "
          f"{look['cpu_time']:.0f} us of CPU, {look['real_time']:.0f} us in all; "
          f"four a second while an update runs: {look['core_percent_at_4_a_second']:.3f}% of one core")

for phase in ("handshake", "start", "data:100", "end"):
    seconds, cause = unplugged_to_result(phase)
    print(f"device unplugged at {phase}: result {seconds:.2f} s later ({cause}; before the port watch: about 20 s)")


def intact(link, packet_size):
    """Whether one data packet's SysEx, written whole, reaches the card's device with its end."""
    with emulated_device(build, DEVICE, link=link) as (midi, device):
        subprocess.run([sys.executable, "-m", "harness.sequencer_probe", device.address,
                        str(2 * packet_size + 8)], env=midi.env(), check=True)
        # The bridge cuts the event off as it is written, or the whole message arrives.
        return device.wait_for(("sysex", "overrun"), timeout=120).startswith("sysex")


for link in ("din", "usb"):
    low, high = 1, 65535  # low passes, high is to be found
    if intact(link, high):
        low = high
    while high - low > 1:
        middle = (low + high) // 2
        if intact(link, middle):
            low = middle
        else:
            high = middle
    print(f"largest packet size intact as one event through a hardware port over {link.upper()}: P = {low} "
          f"({2 * low + 8}-byte SysEx)")
PY
