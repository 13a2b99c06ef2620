# SPDX-License-Identifier: GPL-3.0-or-later
"""Start-up time to the window under Wine: starts each program several times
in a virtual X server, measures from launch to its top-level window being
mapped, closes it, and prints the medians.

    PYTHONPATH=tests windows_startup.py <windows-build-dir> <runs> <exe> <title> [<exe> <title>...]

(bench/windows-size-and-startup.sh runs it so.)
"""

import os
import statistics
import sys

from harness.wine import WineProgram, WinePrefix
from harness.x11 import XServer, timed_start


def start_once(server, prefix, exe, title):
    program, window, elapsed = timed_start(server, lambda: WineProgram(server, prefix, exe), title, poll=0.005)
    try:
        status = program.close_and_wait(window, timeout=30)
        if status != 0:
            raise RuntimeError(f"{exe} exited with {status}")
        return elapsed
    finally:
        program.kill()


def main():
    build, runs, rest = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    programs = list(zip(rest[0::2], rest[1::2]))
    # The prefix keeps one wineserver for all runs, so each run measures the
    # program and not the server's own start.
    with XServer() as server, WinePrefix(build).running(server) as prefix:
        times = {exe: [] for exe, _ in programs}
        for exe, title in programs:  # warm-up: disk cache, Wine's own DLLs
            start_once(server, prefix, exe, title)
        for _ in range(runs):  # interleaved, so load changes hit both alike
            for exe, title in programs:
                times[exe].append(start_once(server, prefix, exe, title))
        for exe, _ in programs:
            t = sorted(times[exe])
            print(f"{os.path.basename(exe):14s} start-up to window under Wine: median {statistics.median(t) * 1000:6.0f} ms"
                  f"  (min {t[0] * 1000:.0f}, max {t[-1] * 1000:.0f}, {runs} runs)")
        if len(programs) == 2:
            a, b = (statistics.median(times[exe]) for exe, _ in programs)
            print(f"start-up ratio {os.path.basename(programs[0][0])} / {os.path.basename(programs[1][0])}: {a / b:.2f}"
                  " (target <= 1.05)")


if __name__ == "__main__":
    main()
