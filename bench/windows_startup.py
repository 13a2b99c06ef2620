# SPDX-License-Identifier: GPL-3.0-or-later
"""Start-up time to the window under Wine: starts each program several times
in a virtual X server, measures from launch to its top-level window being
mapped, closes it, and prints the medians.

    windows_startup.py <windows-build-dir> <runs> <exe> <title> [<exe> <title>...]
"""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "tests", "windows"))
from Xlib import X, protocol  # noqa: E402
from startup_memory import wait_for_exit, wait_until_gone  # noqa: E402
from winharness import WinePrefix  # noqa: E402
from xharness import XServer  # noqa: E402


def mapped_window(xdisplay, title):
    """A mapped top-level window with that exact name, or None."""
    for child in xdisplay.screen().root.query_tree().children:
        try:
            if child.get_attributes().map_state != X.IsViewable:
                continue
            if child.get_wm_name() == title:
                return child
        except Exception:  # windows come and go while we look
            continue
    return None


def close(xdisplay, window):
    event = protocol.event.ClientMessage(
        window=window, client_type=xdisplay.intern_atom("WM_PROTOCOLS"),
        data=(32, [xdisplay.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    xdisplay.sync()


def start_once(server, prefix, exe, title):
    wait_until_gone(server.xdisplay, title)
    start = time.monotonic()
    proc = subprocess.Popen(["wine", exe], env=prefix.env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    window = None
    while window is None:
        if proc.poll() is not None or time.monotonic() - start > 60:
            proc.kill()
            raise RuntimeError(f"{exe} showed no window {title!r}")
        window = mapped_window(server.xdisplay, title)
        if window is None:
            time.sleep(0.005)
    elapsed = time.monotonic() - start
    close(server.xdisplay, window)
    try:
        wait_for_exit(proc)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise
    return elapsed


def main():
    build, runs, rest = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    programs = list(zip(rest[0::2], rest[1::2]))
    server = XServer()
    prefix = WinePrefix(build, ROOT)
    try:
        prefix.start(server)
        # Keep one wineserver for all runs, so each run measures the program
        # and not the server's own start.
        subprocess.Popen(["wineserver", "-p"], env=prefix.env()).wait()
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
    finally:
        prefix.stop()
        server.stop()


if __name__ == "__main__":
    main()
