# SPDX-License-Identifier: GPL-3.0-or-later
"""Start-up time to the window and resident memory after start-up, natively in a
virtual X server: starts each program several times, measures from launch to its
top-level window with the exact title being mapped, reads VmRSS from
/proc/<pid>/status one second later, closes the window, and prints the medians,
one line a program: name, start-up median, fastest and slowest (ms), VmRSS and
its anonymous part (KiB).

    startup_memory.py <runs> <program> <title> [<program> <title>...]
"""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "gui"))
from Xlib import X, protocol  # noqa: E402
from xharness import XServer  # noqa: E402


def window_name(xdisplay, window):
    # JUCE writes WM_NAME as UTF8_STRING, which python-xlib's get_wm_name does not decode.
    prop = window.get_full_property(xdisplay.intern_atom("WM_NAME"), X.AnyPropertyType)
    if prop is None:
        return None
    value = prop.value
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else value


def mapped_window(xdisplay, title):
    """A mapped top-level window with that exact name, or None."""
    for child in xdisplay.screen().root.query_tree().children:
        try:
            if child.get_attributes().map_state == X.IsViewable and window_name(xdisplay, child) == title:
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


def resident_kib(pid):
    """VmRSS, and the anonymous part of it (heap and stacks, no mapped files), in KiB."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "RssAnon"):
                fields[key] = int(value.split()[0])
    return fields["VmRSS"], fields["RssAnon"]


def wait_until_gone(xdisplay, title):
    """The last run's window can outlive its process for a moment; one with the
    same title would be taken for the new program's window."""
    deadline = time.monotonic() + 30
    while mapped_window(xdisplay, title) is not None:
        if time.monotonic() > deadline:
            raise RuntimeError(f"a window {title!r} stays mapped")
        time.sleep(0.005)


def wait_for_exit(proc, timeout=30):
    """Waits for a closed program to end with status 0."""
    status = proc.wait(timeout=timeout)
    if status != 0:
        raise RuntimeError(f"{proc.args[-1]} exited with {status}")


def close_until_exit(xdisplay, window, proc):
    """Asks the window to close until its program ends: now and then the framework
    leaves the request in Xlib's queue until some other event wakes it up."""
    deadline = time.monotonic() + 30
    while True:
        try:
            close(xdisplay, window)
        except Exception:  # the window went while we asked
            pass
        try:
            return wait_for_exit(proc, timeout=2)
        except subprocess.TimeoutExpired:
            if time.monotonic() > deadline:
                proc.kill()
                raise


def start_once(server, program, title):
    wait_until_gone(server.xdisplay, title)
    env = dict(server.env(), LANG="en_US.UTF-8", LC_ALL="")
    start = time.monotonic()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = None
    while window is None:
        if proc.poll() is not None or time.monotonic() - start > 60:
            proc.kill()
            raise RuntimeError(f"{program} showed no window {title!r}")
        window = mapped_window(server.xdisplay, title)
        if window is None:
            time.sleep(0.002)
    elapsed = time.monotonic() - start
    time.sleep(1)
    rss = resident_kib(proc.pid)
    close_until_exit(server.xdisplay, window, proc)
    return elapsed, rss


def main():
    runs, rest = int(sys.argv[1]), sys.argv[2:]
    programs = list(zip(rest[0::2], rest[1::2]))
    server = XServer()
    try:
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
    finally:
        server.stop()


if __name__ == "__main__":
    main()
