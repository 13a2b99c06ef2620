# SPDX-License-Identifier: GPL-3.0-or-later
"""The real kernel's MIDI, inside the guest of scripts/kernel-vm.sh: USB MIDI devices
made with the kernel's own gadget stack (a dummy_hcd controller and the f_midi
function, through configfs), each played by the device process behind the gadget's
own port. The kernel then shows each one as a real USB MIDI device: card "<name>"
(snd-usb-audio), sequencer client "<name>", port "<name> MIDI 1".

    with KernelMidi(build_dir) as midi:
        device = VirtualDevice(midi, "Demo Synth")     # harness.virtual_midi
        subprocess.run([cli, "update", image], env=midi.env())

KernelMidi stands where harness.virtual_midi.VirtualSequencer stands: the tests
take either."""

import os
import re
import subprocess
import threading
import time

CONFIGFS = "/sys/kernel/config/usb_gadget"
UDC_CLASS = "/sys/class/udc"
CARDS = "/proc/asound/cards"
# pid.codes' test identifiers, for devices that never leave a test machine.
VENDOR_ID, PRODUCT_ID = "0x1209", "0x0001"
MANUFACTURER = "Pelloran Tests"


def available():
    """True inside the guest: a gadget can be made and plugged here."""
    return os.path.isdir(CONFIGFS) and any(n.startswith("dummy_udc.") for n in _listdir(UDC_CLASS))


def _listdir(path):
    try:
        return sorted(os.listdir(path))
    except FileNotFoundError:
        return []


def _write(path, text):
    with open(path, "w") as f:
        f.write(text + "\n")


def wait_until(condition, what, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(what)
        time.sleep(0.02)


def host_cards():
    """{card number: (driver, short name, long name)} as /proc/asound/cards lists them."""
    with open(CARDS) as f:
        text = f.read()
    found = {}
    for m in re.finditer(r"^ *(\d+) \[[^\]]*\]: (.*?) - (.*)\n +(.*)$", text, re.M):
        found[int(m.group(1))] = (m.group(2), m.group(3).strip(), m.group(4).strip())
    return found


def midi_counters():
    """{(card, stream): {counter: value}} from /proc/asound/card*/midi*: what each card's
    rawmidi streams have moved ("Tx bytes", "Rx bytes"), their room ("Avail") and what
    the kernel dropped because its reader was late ("Overruns")."""
    found = {}
    for card in _listdir("/proc/asound"):
        folder = os.path.join("/proc/asound", card)
        if not re.fullmatch(r"card\d+", card):
            continue
        for midi in (n for n in _listdir(folder) if n.startswith("midi")):
            try:
                with open(os.path.join(folder, midi)) as f:
                    text = f.read()
            except OSError:  # gone since it was listed
                continue
            stream = None
            for line in text.splitlines():
                if re.fullmatch(r"(Output|Input) \d+", line):
                    stream = f"{card} {midi} {line}"
                    found[stream] = {}
                elif stream and (m := re.fullmatch(r" +([A-Za-z ]+?) +: (\d+)", line)):
                    found[stream][m.group(1)] = int(m.group(2))
    return found


def pool_failures():
    """{sequencer client: failed allocations in its input pool}: events the kernel could
    not hand to a client that did not read them in time."""
    failures, client, pool = {}, None, None
    with open("/proc/asound/seq/clients") as f:
        for line in f:
            if m := re.match(r'Client +\d+ : "(.*)"', line):
                client, pool = m.group(1), None
            elif line.strip().endswith("pool :"):
                pool = line.strip()
            elif pool == "Input pool :" and (m := re.match(r" +Alloc failures +: (\d+)", line)):
                failures[client] = failures.get(client, 0) + int(m.group(1))
    return failures


class KernelRecord:
    """What the kernel says of its MIDI while a case runs: since() gives the new kernel
    log lines, each card's rawmidi counters as last seen before the card left (bytes
    moved, room, and the overruns of a reader that was late) and the sequencer clients'
    failed input allocations, to tell where lost bytes went."""

    def __init__(self, interval=0.1):
        self.log_lines = len(self._log())
        self.last_seen = {}
        self.failures = {}
        self.first_failure = {}  # client: time.monotonic() when its failures were first seen
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._watch, args=(interval,), daemon=True)
        self.thread.start()

    @staticmethod
    def _log():
        return subprocess.run(["dmesg"], capture_output=True, text=True).stdout.splitlines()

    def _look(self):
        names = {n: s for n, (_, s, _) in host_cards().items()}
        for stream, counters in midi_counters().items():
            card = int(stream.split()[0][4:])
            # A stream's room and overruns are listed only while it is open: keep them.
            self.last_seen.setdefault(f"{stream} ({names.get(card, '?')})", {}).update(counters)
        for client, count in pool_failures().items():
            self.failures[client] = max(count, self.failures.get(client, 0))
            if count:
                self.first_failure.setdefault(client, time.monotonic())

    def _watch(self, interval):
        while not self.stopping.wait(interval):
            self._look()

    def since(self):
        self.stopping.set()
        self.thread.join()
        self._look()
        lines = ["kernel log:", *("  " + line for line in self._log()[self.log_lines:])]
        lines.append("rawmidi streams, as last seen:")
        for stream, counters in sorted(self.last_seen.items()):
            lines.append(f"  {stream}: " + ", ".join(f"{k} {v}" for k, v in counters.items() if k != "Owner PID"))
        lines.append(f"sequencer clients' failed input allocations: {self.failures}")
        return "\n".join(lines)


def card_ports():
    """{card number: [port names]} of the sequencer's card clients (the kernel gives
    card N's client the number 16 + 4 N)."""
    ports, card = {}, None
    with open("/proc/asound/seq/clients") as f:
        for line in f:
            if client := re.match(r'Client +(\d+) : ".*" \[Kernel', line):
                number = int(client.group(1))
                card = (number - 16) // 4 if 16 <= number < 128 else None
            elif line.startswith("Client"):
                card = None
            elif (port := re.match(r' +Port +\d+ : "(.*)"', line)) and card is not None:
                ports.setdefault(card, []).append(port.group(1))
    return ports


class Gadget:
    """One USB MIDI gadget in configfs, unbound; the device process binds it."""

    def __init__(self, name, index, controller):
        self.name = name
        self.controller = controller
        # The host sees the device on the bus of the controller's twin.
        self.bus = "usb-" + controller.replace("dummy_udc", "dummy_hcd") + "-1"
        self.directory = os.path.join(CONFIGFS, f"pelloran{index}")
        d = self.directory
        os.makedirs(os.path.join(d, "strings", "0x409"))
        _write(os.path.join(d, "idVendor"), VENDOR_ID)
        _write(os.path.join(d, "idProduct"), PRODUCT_ID)
        _write(os.path.join(d, "strings", "0x409", "manufacturer"), MANUFACTURER)
        _write(os.path.join(d, "strings", "0x409", "product"), name)
        _write(os.path.join(d, "strings", "0x409", "serialnumber"), str(index))
        os.makedirs(os.path.join(d, "configs", "c.1", "strings", "0x409"))
        _write(os.path.join(d, "configs", "c.1", "strings", "0x409", "configuration"), "MIDI")
        function = os.path.join(d, "functions", "midi.usb0")
        os.makedirs(function)
        _write(os.path.join(function, "id"), f"pelloran{index}")  # its card's id, which the device finds it by
        os.symlink(function, os.path.join(d, "configs", "c.1", "midi.usb0"))

    def host_card(self):
        """The card number the host gave the device, or None while it is not on the bus."""
        for number, (driver, _, longname) in host_cards().items():
            if driver == "USB-Audio" and longname.endswith(f" at {self.bus}, full speed"):
                return number
        return None

    def ready(self):
        """True once a program can find and open the device as a user's would: on the bus,
        its card listed and its sequencer client there with the card's port."""
        card = self.host_card()
        return card is not None and f"{self.name} MIDI 1" in card_ports().get(card, [])

    def remove(self):
        d = self.directory
        with open(os.path.join(d, "UDC")) as f:
            bound = f.read().strip()
        if bound:  # emptying it again would be refused
            _write(os.path.join(d, "UDC"), "")
        os.remove(os.path.join(d, "configs", "c.1", "midi.usb0"))
        for sub in ("configs/c.1/strings/0x409", "configs/c.1", "functions/midi.usb0", "strings/0x409", ""):
            os.rmdir(os.path.join(d, sub))


class KernelMidi:
    """The kernel's own sequencer, with gadgets made on demand, one a controller."""

    # The ports a program lists besides the devices', with one device: the gadget's side
    # of it is a card of its own.
    other_ports = ["Midi Through Port-0", "f_midi"]

    def __init__(self, build_dir):
        self.build_dir = build_dir
        self.gadgets = []
        self.free = [n for n in _listdir(UDC_CLASS) if n.startswith("dummy_udc.")]

    def env(self, base=None, preload_first=None):
        """The environment of a program on the real kernel: nothing handed elsewhere."""
        env = dict(os.environ if base is None else base)
        for name in ("PELLORAN_VSEQ_SOCKET", "PELLORAN_VSEQ_CARD", "LD_PRELOAD"):
            env.pop(name, None)
        if preload_first:
            env["LD_PRELOAD"] = preload_first
        return env

    def placement(self, name, card, port_name):
        """How the device process is placed: a program's port of that name, or behind
        a new gadget of that product name (the card number has no say on the kernel:
        the kernel numbers cards as they come)."""
        if port_name is not None:
            return ["--port-name", port_name], None
        if not self.free:
            raise RuntimeError("no USB controller left for another device (scripts/kernel-vm.sh --controllers)")
        gadget = Gadget(name, len(self.gadgets), self.free.pop(0))
        self.gadgets.append(gadget)
        return ["--gadget", gadget.directory, "--controller", gadget.controller], gadget

    @staticmethod
    def link(link):
        """Behind a gadget the cable is the kernel's own USB: no modelled link."""
        return "none"

    @staticmethod
    def wait_plugged(gadget, timeout=30):
        if gadget is not None:
            wait_until(gadget.ready, f"{gadget.name} on {gadget.bus}, its card's port listed", timeout)

    @staticmethod
    def wait_unplugged(gadget, timeout=30):
        if gadget is not None:
            wait_until(lambda: gadget.host_card() is None, f"{gadget.name} off {gadget.bus}", timeout)

    def close(self):
        for gadget in self.gadgets:
            gadget.remove()
            self.free.insert(0, gadget.controller)
        self.gadgets = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
