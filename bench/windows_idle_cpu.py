# SPDX-License-Identifier: GPL-3.0-or-later
"""CPU time of idle programs under Wine: starts each program in a virtual X
server, waits for its window and for its start-up work to end, then reads the
CPU time that the program's process and the wineserver use over the next
seconds while nothing happens. Programs take turns, round after round, so
load changes on the machine hit them alike.

    PYTHONPATH=tests windows_idle_cpu.py <windows-build-dir> <seconds> <rounds> <exe> <label> [<exe> <label>...]

(bench/windows-idle-cpu.sh runs it so.) Each program is a build of this
version, so its window has the title the build tree gives.
"""

import os
import re
import statistics
import sys
import time

from harness import project
from harness.wine import WineProgram, WinePrefix
from harness.x11 import XServer

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid, thread=None):
    """User plus system CPU time of a process (all its threads) or of one of its threads, in seconds."""
    path = f"/proc/{pid}/stat" if thread is None else f"/proc/{pid}/task/{thread}/stat"
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def wineserver_pid(prefix_path):
    """The wineserver serving that prefix (the one 'wineserver -p' keeps)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if not os.path.basename(os.readlink(f"/proc/{entry}/exe")).startswith("wineserver"):
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                env = dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
        except OSError:
            continue
        if env.get(b"WINEPREFIX", b"").decode() == prefix_path:
            return int(entry)
    raise RuntimeError(f"no wineserver for {prefix_path}")


def wait_until_settled(pid, timeout=120.0):
    """Start-up is over once two successive seconds use about the same CPU time,
    and little of it: the framework's own idle work under Wine is not nothing."""
    deadline = time.monotonic() + timeout
    readings = [cpu_seconds(pid)]
    while time.monotonic() < deadline:
        time.sleep(1.0)
        readings.append(cpu_seconds(pid))
        if len(readings) >= 3:
            a, b = readings[-2] - readings[-3], readings[-1] - readings[-2]
            if max(a, b) < 0.3 and abs(a - b) <= max(0.03, 0.3 * max(a, b)):
                return
    raise RuntimeError("the program never became idle")


def idle_once(server, prefix, server_pid, exe, title, seconds):
    program = WineProgram(server, prefix, exe)
    try:
        window = program.find_window(re.escape(title), timeout=60)
        pid = program.proc.pid
        wait_until_settled(pid)
        # The process's first thread is the program's message thread, where
        # its timers run and it paints.
        def readings():
            return cpu_seconds(pid), cpu_seconds(pid, pid), cpu_seconds(server_pid)

        before, clock = readings(), time.monotonic()
        time.sleep(seconds)  # the measurement itself: nothing happens meanwhile
        after, elapsed = readings(), time.monotonic() - clock
        status = program.close_and_wait(window, timeout=30)
        if status != 0:
            raise RuntimeError(f"{exe} exited with {status}")
        return [(b - a) * seconds / elapsed for a, b in zip(before, after)]
    finally:
        program.kill()


def main():
    build, seconds, rounds, rest = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
    programs = list(zip(rest[0::2], rest[1::2]))
    title = project.window_title(project.version(build))
    with XServer() as server, WinePrefix(build).running(server) as prefix:
        server_pid = wineserver_pid(prefix.path)
        figures = {label: [] for _, label in programs}
        for _ in range(rounds):
            for exe, label in programs:
                figures[label].append(idle_once(server, prefix, server_pid, exe, title, seconds))
        print(f"CPU seconds over {seconds:.0f} s idle under Wine (median of {rounds} rounds):")
        for _, label in programs:
            program, message_thread, wineserver = (statistics.median(run[i] for run in figures[label])
                                                   for i in range(3))
            print(f"  {label:36s} program {program:6.2f} s ({100 * program / seconds:5.2f} % of a core),"
                  f" its message thread {message_thread:5.2f} s, wineserver {wineserver:5.2f} s"
                  f"  [each round: {', '.join('%.2f' % run[0] for run in figures[label])}]")


if __name__ == "__main__":
    main()
