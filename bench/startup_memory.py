# SPDX-License-Identifier: GPL-3.0-or-later
"""Start-up time to the window and resident memory after start-up, natively in a
virtual X server: starts each program several times, measures from launch to its
top-level window with the exact title being mapped, reads VmRSS from
/proc/<pid>/status one second later, closes the window, and prints the medians,
one line a program: name, start-up median, fastest and slowest (ms), VmRSS, its
anonymous part and the part in the MIDI layer's libasound (KiB).

    PYTHONPATH=tests startup_memory.py <runs> <command> <title> [<command> <title>...]

A command is a program, or a program and its arguments in one shell-quoted word.

(bench/startup-memory-size.sh runs it so.)
"""

import os
import shlex
import statistics
import sys
import time

from harness.x11 import Program, XServer, timed_start


def resident_kib(pid):
    """VmRSS, and the anonymous part of it (heap and stacks, no mapped files), in KiB."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "RssAnon"):
                fields[key] = int(value.split()[0])
    return fields["VmRSS"], fields["RssAnon"], library_kib(pid, "libasound")


def library_kib(pid, name):
    """The resident part of the mappings of one shared library, in KiB."""
    total, inside = 0, False
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            first = line.split(maxsplit=1)[0]
            if "-" in first and not first.endswith(":"):  # a mapping's header line
                inside = name in line
            elif inside and first == "Rss:":
                total += int(line.split()[1])
    return total


def start_once(server, command, title):
    running, window, elapsed = timed_start(
        server, lambda: Program(server, shlex.split(command), env={"LANG": "en_US.UTF-8", "LC_ALL": ""}), title)
    try:
        time.sleep(1)  # the memory figure is the one a second after the window shows
        rss = resident_kib(running.proc.pid)
        status = running.close_and_wait(window, timeout=30)
        if status != 0:
            raise RuntimeError(f"{command} exited with {status}")
        return elapsed, rss
    finally:
        running.kill()


def main():
    runs, rest = int(sys.argv[1]), sys.argv[2:]
    programs = list(zip(rest[0::2], rest[1::2]))
    with XServer() as server:
        results = {program: [] for program, _ in programs}
        for program, title in programs:  # warm-up: disk cache, fontconfig's cache
            start_once(server, program, title)
        for _ in range(runs):  # interleaved, so load changes hit every program alike
            for program, title in programs:
                results[program].append(start_once(server, program, title))
        for program, _ in programs:
            times = [t for t, _ in results[program]]
            rss = [r for _, (r, _, _) in results[program]]
            anon = [a for _, (_, a, _) in results[program]]
            asound = [m for _, (_, _, m) in results[program]]
            print(f"{os.path.basename(shlex.split(program)[0])} {statistics.median(times) * 1000:.1f} "
                  f"{min(times) * 1000:.1f} {max(times) * 1000:.1f} "
                  f"{statistics.median(rss):.0f} {statistics.median(anon):.0f} "
                  f"{statistics.median(asound):.0f}")


if __name__ == "__main__":
    main()
