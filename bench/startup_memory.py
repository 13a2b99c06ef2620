# SPDX-License-Identifier: GPL-3.0-or-later
"""Start-up time to the window and resident memory after start-up, natively in a
virtual X server: starts each program several times, measures from launch to its
top-level window with the exact title being mapped, reads VmRSS from
/proc/<pid>/status one second later, closes the window, and prints the medians,
one line a program: name, start-up median, fastest and slowest (ms), VmRSS and
its anonymous part (KiB).

    PYTHONPATH=tests startup_memory.py <runs> <program> <title> [<program> <title>...]

(bench/startup-memory-size.sh runs it so.)
"""

import os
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
    return fields["VmRSS"], fields["RssAnon"]


def start_once(server, program, title):
    running, window, elapsed = timed_start(
        server, lambda: Program(server, [program], env={"LANG": "en_US.UTF-8", "LC_ALL": ""}), title)
    try:
        time.sleep(1)  # the memory figure is the one a second after the window shows
        rss = resident_kib(running.proc.pid)
        status = running.close_and_wait(window, timeout=30)
        if status != 0:
            raise RuntimeError(f"{program} exited with {status}")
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
            rss = [r for _, (r, _) in results[program]]
            anon = [a for _, (_, a) in results[program]]
            print(f"{os.path.basename(program)} {statistics.median(times) * 1000:.1f} "
                  f"{min(times) * 1000:.1f} {max(times) * 1000:.1f} "
                  f"{statistics.median(rss):.0f} {statistics.median(anon):.0f}")


if __name__ == "__main__":
    main()
