# SPDX-License-Identifier: GPL-3.0-or-later
"""The operating system's MIDI in user space: the sequencer broker, the preload
that hands it /dev/snd/seq, and the device as a process of its own on it.

    with emulated_device(build_dir, "Demo Synth", link="din", clock_bpm=120) as (midi, device):
        subprocess.run([cli, "update", image], env=midi.env())

midi.env() is the environment a program needs to reach the broker (any program
that uses alsa-lib: the framework, Wine's MIDI driver, a browser). The device is
a card client "Demo Synth" with port "Demo Synth MIDI 1", as Linux shows a USB
device, or with port_name="..." a user client with that port."""

import contextlib
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time

BROKER = os.path.join("tools", "virtual_sequencer", "pelloran-seq-broker")
PRELOAD = os.path.join("tools", "virtual_sequencer", "libpelloran-seq-preload.so")
DEVICE_PROGRAM = os.path.join("tools", "virtual_device", "pelloran-virtual-device")


class _Lines:
    """A process's standard output, line by line, read on a thread of its own."""

    def __init__(self, stream):
        self.lines = queue.Queue()
        self.seen = []
        self.arrivals = []  # (time.monotonic() when read, line), for benchmarks
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in iter(stream.readline, ""):
            text = line.rstrip("\n")
            self.arrivals.append((time.monotonic(), text))
            self.lines.put(text)
        self.lines.put(None)

    def wait_for(self, prefix, timeout=30):
        """The first line from now on that starts with prefix (or one of a tuple of them);
        an error if the process ends first."""
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError(f"no line starting with {prefix!r}; seen {self.seen}")
            try:
                line = self.lines.get(timeout=remaining)
            except queue.Empty:
                continue
            if line is None:
                raise RuntimeError(f"the process ended before {prefix!r}; seen {self.seen}")
            self.seen.append(line)
            if line.startswith(prefix):
                return line


# How long before each arrival the device stops sleeping, with exact timing.
AWAKE_US = 300


class VirtualSequencer:
    """The broker on a socket in a private folder; trace: a file it logs every event
    to (tools/virtual_sequencer/SequencerBroker.c)."""

    def __init__(self, build_dir, trace=None):
        self.build_dir = build_dir
        self.folder = tempfile.mkdtemp(prefix="pelloran-seq-")
        self.socket = os.path.join(self.folder, "seq")
        tracing = ["--trace", str(trace)] if trace else []
        self.process = subprocess.Popen([os.path.join(build_dir, BROKER)] + tracing + [self.socket], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, text=True)
        _Lines(self.process.stdout).wait_for("ready")

    def env(self, base=None, preload_first=None):
        """An environment whose programs find the broker instead of the kernel. A
        sanitizer's runtime, if a program needs one, goes first in the preload list."""
        env = dict(os.environ if base is None else base)
        preload = [p for p in [preload_first, os.path.join(self.build_dir, PRELOAD)] if p]
        env["LD_PRELOAD"] = " ".join(preload)
        env["PELLORAN_VSEQ_SOCKET"] = self.socket
        env.pop("PELLORAN_VSEQ_CARD", None)
        return env

    # The ports a program lists besides the devices'.
    other_ports = ["Midi Through Port-0"]

    @staticmethod
    def placement(name, card, port_name):
        """The device process's options that place it, and what to wait on (nothing here)."""
        return (["--port-name", port_name] if port_name is not None else ["--card", str(card)]), None

    @staticmethod
    def link(link):
        return link

    @staticmethod
    def wait_plugged(where):
        pass

    wait_unplugged = wait_plugged

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)


class VirtualDevice:
    """The device process: faults, link and streaming as pelloran-virtual-device takes them,
    on the broker (VirtualSequencer) or behind a USB gadget on the real kernel
    (harness.kernel_midi.KernelMidi), as the sequencer given places it."""

    def __init__(self, sequencer, name, card=1, port_name=None, packet_size=256, faults=None,
                 link="none", latency_ms=0, clock_bpm=0, active_sensing=False, reply_delay_ms=0,
                 received=None, exact_timing=False, replay=None, replay_speed=None):
        args = [os.path.join(sequencer.build_dir, DEVICE_PROGRAM), name, "--packet-size", str(packet_size),
                "--link", sequencer.link(link), "--latency-ms", str(latency_ms), "--clock-bpm", str(clock_bpm),
                "--reply-delay-ms", str(reply_delay_ms)]
        placement, self.where = sequencer.placement(name, card, port_name)
        args += placement
        self.sequencer = sequencer
        if faults:
            args += ["--faults", faults]
        if active_sensing:
            args.append("--active-sensing")
        if received is not None:
            args += ["--received", str(received)]
        if exact_timing:
            args += ["--awake-us", str(AWAKE_US)]
        if replay is not None:
            args += ["--replay", str(replay)]
        if replay_speed is not None:
            args += ["--replay-speed", str(replay_speed)]
        self.received = received
        self.stderr = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(args, env=sequencer.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.stderr, text=True)
        self.output = _Lines(self.process.stdout)
        self.address = self.output.wait_for("plugged").split()[1]
        sequencer.wait_plugged(self.where)

    def wait_for(self, prefix, timeout=30):
        return self.output.wait_for(prefix, timeout)

    def arrivals(self, prefix):
        """When each line starting with prefix was read (time.monotonic()), so far."""
        return [t for t, line in list(self.output.arrivals) if line.startswith(prefix)]

    def unplug(self):
        self._command("unplug")
        self.wait_for("unplugged")
        self.sequencer.wait_unplugged(self.where)

    def wait_unplugged(self, timeout=30):
        """Until it has unplugged itself (the vanish fault) and the system has seen it go."""
        self.wait_for("unplugged", timeout)
        self.sequencer.wait_unplugged(self.where)

    def plug(self):
        self._command("plug")
        self.address = self.wait_for("plugged").split()[1]
        self.sequencer.wait_plugged(self.where)

    def _command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def stop(self):
        """Ends the process; returns its counters (handshakes, taken, refused, overruns, dropped)."""
        if self.process.poll() is None:
            self._command("quit")
        try:
            line = self.wait_for("stats", timeout=10)
        except (TimeoutError, RuntimeError):
            line = "stats"
        self.process.wait(timeout=10)
        return {k: int(v) for k, v in (item.split("=") for item in line.split()[1:])}

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read()


@contextlib.contextmanager
def emulated_device(build_dir, name, trace=None, system=None, **options):
    """The broker and one device on it; yields (sequencer, device) and stops both.
    exact_timing=True: the device keeps its link's times exactly, awake (benchmarks only);
    trace: the broker's event log; system=KernelMidi: the real kernel instead of the broker."""
    sequencer = system(build_dir) if system is not None else VirtualSequencer(build_dir, trace=trace)
    device = None
    try:
        device = VirtualDevice(sequencer, name, **options)
        yield sequencer, device
    finally:
        if device is not None and device.process.poll() is None:
            device.stop()
        sequencer.close()


def main(argv=None):
    """scripts/with-device.sh: runs one command against the emulated device."""
    import argparse
    import sys

    parser = argparse.ArgumentParser(
        prog="scripts/with-device.sh",
        usage='scripts/with-device.sh NAME [options] -- COMMAND [ARG...]',
        description="Runs COMMAND with the operating system's MIDI emulated in user space and the "
                    "device NAME plugged in: a card client NAME with port \"NAME MIDI 1\", as Linux "
                    "shows a USB MIDI device (or a user client, with --port-name).")
    parser.add_argument("name", help="the device's name, as its handshake reply and its client give it")
    parser.add_argument("--build-dir", default=os.environ.get("PELLORAN_BUILD_DIR",
                                                              os.path.join(os.getcwd(), "build", "release")),
                        help="the build tree with the broker and the device (default: build/release)")
    parser.add_argument("--card", type=int, default=1, help="card number: client 16 + 4 x card (default 1)")
    parser.add_argument("--port-name", help="a user client with this port instead of a card")
    parser.add_argument("--packet-size", type=int, default=256, help="the packet size it asks for (256)")
    parser.add_argument("--faults", help="faults to inject, as PELLORAN_SIM_FAULTS (tools/sim/README.md)")
    parser.add_argument("--link", choices=["none", "din", "usb"], default="none",
                        help="the cable: DIN 3125 B/s, USB 1 ms frames, or none (at once)")
    parser.add_argument("--latency-ms", type=float, default=0, help="added latency each way")
    parser.add_argument("--clock-bpm", type=float, default=0, help="stream MIDI clock at this tempo")
    parser.add_argument("--active-sensing", action="store_true", help="stream Active Sensing")
    parser.add_argument("--reply-delay-ms", type=int, default=0, help="each reply held back")
    parser.add_argument("--received", help="file the device writes the payload to when an update completes")
    parser.add_argument("--replay", help="play the device's side of this pelloran-cli --log transcript")
    parser.add_argument("--replay-speed", help="with --replay: the recorded delays divided by this, or max for none")
    parser.add_argument("--kernel", action="store_true",
                        help="on the real kernel, in the guest of scripts/kernel-vm.sh: the device a USB MIDI "
                             "gadget named NAME (the link is then the kernel's own USB)")
    argv = sys.argv[1:] if argv is None else argv
    if "--" not in argv:
        parser.parse_args(argv)  # answers --help
        parser.error("no command: put it after --")
    split = argv.index("--")
    args = parser.parse_args(argv[:split])
    command = argv[split + 1:]
    if not command:
        parser.error("no command after --")

    options = {k: v for k, v in vars(args).items() if k not in ("name", "build_dir", "kernel")}
    if args.kernel:
        from harness.kernel_midi import KernelMidi
        options["system"] = KernelMidi
    with emulated_device(os.path.abspath(args.build_dir), args.name, **options) as (sequencer, device):
        code = subprocess.run(command, env=sequencer.env()).returncode
        stats = device.stop()
        print("device: " + ", ".join(f"{k} {v}" for k, v in stats.items()), file=sys.stderr)
        sys.stderr.write(device.errors())
    return code


if __name__ == "__main__":
    raise SystemExit(main())
