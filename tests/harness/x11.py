# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives real program windows in a virtual X server: start Xvfb, launch a
program, find its windows, click, type, take screenshots, close windows the
way a window manager would, and collect the exit status and standard output.
The tests and the start-up benchmarks use the same search and the same close."""

import os
import re
import select
import shutil
import subprocess
import tempfile
import time
import urllib.parse

from PIL import Image
from Xlib import X, Xatom, display, error, protocol

WM_ATOMS = ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING")


class XServer:
    """A private Xvfb with the window-manager atoms JUCE looks up but never creates."""

    def __init__(self, width=1024, height=768):
        # Xvfb picks a free display number itself and says which (-displayfd): checking for
        # a free number first and starting the server after could race another run's server
        # for it, and a test would then drive that server's windows.
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_fd,))
        os.close(write_fd)
        try:
            self.number = self._read_display_number(read_fd, timeout=30)
        finally:
            os.close(read_fd)
        self.name = f":{self.number}"
        self.xdisplay = display.Display(self.name)
        for atom in WM_ATOMS:
            self.xdisplay.intern_atom(atom)
        self.xdisplay.sync()

    def _read_display_number(self, fd, timeout):
        deadline = time.time() + timeout
        text = b""
        while not text.endswith(b"\n"):
            left = deadline - time.time()
            if left <= 0 or self.proc.poll() is not None:
                self.proc.kill()
                raise RuntimeError("Xvfb did not start")
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 64)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                text += chunk
        return int(text.strip())

    def env(self):
        return dict(os.environ, DISPLAY=self.name)

    def stop(self):
        try:
            self.xdisplay.close()
        except Exception:
            pass
        self.proc.terminate()
        self.proc.wait(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # --- windows -----------------------------------------------------------
    def windows(self, title_regex, pid=None):
        """Ids of the visible windows whose whole name matches, bottom of the stack first;
        with a pid, only those its process made (_NET_WM_PID). Asked of the server
        directly, so that it can be asked every few milliseconds."""
        pattern = re.compile(title_regex)
        found = []
        pending = [self.xdisplay.screen().root]
        while pending:
            parent = pending.pop(0)
            try:
                children = parent.query_tree().children
            except error.XError:  # windows come and go while we look
                continue
            for child in children:
                try:
                    if child.get_attributes().map_state != X.IsViewable:
                        continue  # nor is anything inside it
                    name = self._name(child)
                except error.XError:
                    continue
                if name is not None and pattern.fullmatch(name) and (pid is None or self._pid(child) == pid):
                    found.append(child.id)
                pending.append(child)
        return found

    def window_name(self, window):
        return self._name(self.xdisplay.create_resource_object("window", window))

    def _name(self, window):
        # _NET_WM_NAME where the program sets it (Wine does), else WM_NAME (JUCE sets only
        # that, as UTF8_STRING, which get_wm_name does not read).
        for atom in ("_NET_WM_NAME", "WM_NAME"):
            name = window.get_full_text_property(self.xdisplay.get_atom(atom))
            if name is not None:
                return name.decode("utf-8", "replace") if isinstance(name, bytes) else name
        return None

    def _pid(self, window):
        value = window.get_full_property(self.xdisplay.get_atom("_NET_WM_PID"), X.AnyPropertyType)
        return value.value[0] if value is not None and len(value.value) else None

    def send_protocol_message(self, window, protocol_atom):
        """A WM_PROTOCOLS message as a window manager sends it: WM_DELETE_WINDOW asks the
        window to close, _NET_WM_PING whether its program is alive."""
        d = self.xdisplay
        win = d.create_resource_object("window", window)
        event = protocol.event.ClientMessage(
            window=win, client_type=d.intern_atom("WM_PROTOCOLS"),
            data=(32, [d.intern_atom(protocol_atom), X.CurrentTime, window, 0, 0]))
        win.send_event(event, event_mask=X.NoEventMask)
        d.sync()

    def wait_until_gone(self, title_regex, timeout=30.0, poll=0.1):
        """Waits until no visible window has that name: a program's window can outlive
        its process for a moment, and one with the same name would be taken for the next."""
        deadline = time.monotonic() + timeout
        while self.windows(title_regex):
            if time.monotonic() > deadline:
                raise TimeoutError(f"a window {title_regex!r} stays on the screen")
            time.sleep(poll)


class Program:
    """One program started in the X server, with its standard output captured (and its
    standard error, where asked for)."""

    def __init__(self, server, argv, env=None, cwd=None, keep_stderr=False):
        self.server = server
        self.stdout_file = tempfile.NamedTemporaryFile(prefix="gui-stdout-", delete=False)
        self.stderr_file = tempfile.NamedTemporaryFile(prefix="gui-stderr-", delete=False) if keep_stderr else None
        full_env = server.env()
        full_env.update(env or {})
        self.proc = subprocess.Popen(argv, env=full_env, cwd=cwd, stdout=self.stdout_file,
                                     stderr=self.stderr_file or subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.input_window = None  # the window the last click or focus went to
        self.last_nudge = 0.0

    # --- windows -----------------------------------------------------------
    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.server.env(),
                                capture_output=True, text=True)
        if check and result.returncode != 0:
            raise RuntimeError(f"xdotool {args} failed: {result.stderr}")
        return result.stdout.strip()

    def find_window(self, title_regex, timeout=20.0, gone=False, poll=0.1):
        """Waits for a visible window whose whole name matches (the topmost, when there
        are several), or, with gone=True, for none."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None and not gone:
                raise RuntimeError(f"program exited ({self.proc.returncode}) while waiting for {title_regex!r}")
            ids = self.windows(title_regex)
            if gone and not ids:
                return None
            if ids and not gone:
                return ids[-1]
            self.nudge()
            time.sleep(poll)
        raise TimeoutError(f"window {title_regex!r} {'still there' if gone else 'not found'}")

    # The process whose windows are this program's. A window can outlive its process
    # for a moment, and the last program's window, with the same name at the same
    # place, would be taken for this one's: clicked before this one is even shown.
    def window_pid(self):
        return self.proc.pid

    def windows(self, title_regex):
        """This program's visible windows whose whole name matches."""
        return self.server.windows(title_regex, pid=self.window_pid())

    def geometry(self, window):
        """(x, y, width, height) of the window's client area on the screen."""
        out = self.xdotool("getwindowgeometry", window)
        pos = re.search(r"Position: (-?\d+),(-?\d+)", out)
        size = re.search(r"Geometry: (\d+)x(\d+)", out)
        return int(pos[1]), int(pos[2]), int(size[1]), int(size[2])

    def window_name(self, window):
        return self.server.window_name(window)

    def window_icon(self, window):
        """The window's _NET_WM_ICON as an RGBA image (its first icon), or None without one."""
        d = self.server.xdisplay
        prop = d.create_resource_object("window", window).get_full_property(
            d.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
        if prop is None or len(prop.value) < 2:
            return None
        width, height = prop.value[0], prop.value[1]
        argb = prop.value[2:2 + width * height]
        icon = Image.new("RGBA", (width, height))
        icon.putdata([((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, (p >> 24) & 0xff) for p in argb])
        return icon

    def window_class(self, window):
        """The window's WM_CLASS as (instance, class)."""
        return self.server.xdisplay.create_resource_object("window", window).get_wm_class()

    # --- input -------------------------------------------------------------
    def click(self, window, x, y):
        self.input_window = window
        wx, wy, _, _ = self.geometry(window)
        self.xdotool("mousemove", wx + x, wy + y)
        time.sleep(0.05)
        self.xdotool("click", "1")

    def move_mouse(self, window, x, y):
        wx, wy, _, _ = self.geometry(window)
        self.xdotool("mousemove", wx + x, wy + y)

    def focus(self, window):
        self.input_window = window
        self.xdotool("windowfocus", window, check=False)

    def key(self, *keys):
        for k in keys:
            self.xdotool("key", k)
            time.sleep(0.05)

    def type_text(self, text):
        self.xdotool("type", "--delay", "10", text)

    def drop_files(self, window, x, y, paths, timeout=10.0):
        """Drags files onto the window at (x, y) and drops them, speaking XDND as a
        file manager does: enter, position, hand over the text/uri-list, drop. Returns
        once the window has said it finished with the drop."""
        d = display.Display(self.server.name)  # a client of its own: the source of the drag
        try:
            atom = d.intern_atom
            source = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
            target = d.create_resource_object("window", window)
            source.set_selection_owner(atom("XdndSelection"), X.CurrentTime)
            wx, wy, _, _ = self.geometry(window)

            def send(message, *data):
                event = protocol.event.ClientMessage(window=target, client_type=atom(message),
                                                     data=(32, [source.id, *data]))
                target.send_event(event, event_mask=X.NoEventMask)
                d.flush()

            send("XdndEnter", 3 << 24, atom("text/uri-list"), 0, 0)
            send("XdndPosition", 0, ((wx + x) << 16) | (wy + y), X.CurrentTime, atom("XdndActionCopy"))
            uris = "".join("file://" + urllib.parse.quote(p) + "\r\n" for p in paths).encode()
            deadline = time.time() + timeout
            last_ping = time.monotonic()
            while time.time() < deadline:
                # The drop comes right after the data the window asked for, and the framework
                # may read it off the connection while it reads that data: a ping, as in
                # nudge(), makes it handle what it has read.
                if time.monotonic() - last_ping >= 1.0:
                    last_ping = time.monotonic()
                    self.ping(window)
                while d.pending_events():
                    event = d.next_event()
                    if event.type == X.SelectionRequest:
                        event.requestor.change_property(event.property, event.target, 8, uris)
                        event.requestor.send_event(protocol.event.SelectionNotify(
                            time=event.time, requestor=event.requestor, selection=event.selection,
                            target=event.target, property=event.property))
                        send("XdndDrop", 0, X.CurrentTime, 0, 0)
                    elif event.type == X.ClientMessage and event.client_type == atom("XdndFinished"):
                        return
                time.sleep(0.02)
            raise TimeoutError("the window did not finish the drop")
        finally:
            d.close()

    # --- screen ------------------------------------------------------------
    def save_screenshot(self, destination):
        """The whole screen, as a PNG file at destination (its folder made if need be)."""
        os.makedirs(os.path.dirname(destination) or ".", exist_ok=True)
        subprocess.run(["import", "-window", "root", destination], env=self.server.env(), check=True)

    def screen_image(self):
        """The whole screen as an image; the polling loops take many, so no file stays."""
        with tempfile.TemporaryDirectory(prefix="gui-shot-") as folder:
            path = os.path.join(folder, "screen.png")
            self.save_screenshot(path)
            return Image.open(path).convert("RGB")

    def window_picture(self, window, margin=10):
        """The window with a margin of the screen around it: the README's pictures."""
        x, y, w, h = self.geometry(window)
        return self.screen_image().crop((x - margin, y - margin, x + w + margin, y + h + margin))

    def window_image(self, window):
        """The client area of a window as an image, in window coordinates."""
        shot = self.screen_image()
        x, y, w, h = self.geometry(window)
        return shot.crop((x, y, x + w, y + h))

    # --- ending ------------------------------------------------------------
    def close(self, window):
        """Asks the window to close as a window manager does: WM_DELETE_WINDOW."""
        self.server.send_protocol_message(window, "WM_DELETE_WINDOW")

    def ping(self, window):
        """_NET_WM_PING, which window managers send to see that a program is alive."""
        self.server.send_protocol_message(window, "_NET_WM_PING")

    def nudge(self, every=1.0):
        """For waits on what input should bring about. The framework may have read the
        input off the connection during one of its own requests, to handle it when the
        next event arrives (see close_and_wait); on a bare X server none may come. A
        ping to the window the input went to, once a second, is such an event."""
        if self.input_window is None or time.monotonic() - self.last_nudge < every:
            return
        self.last_nudge = time.monotonic()
        try:
            self.ping(self.input_window)
        except Exception:
            pass  # the window may have gone already

    def close_and_wait(self, window, timeout=15.0):
        """Closes the window and returns the exit status, pinging the window each second
        meanwhile as a window manager would. The framework reads X events off the
        connection during some of its own requests (destroying a message box's window
        waits for the server) and handles them only when more arrive: on a desktop more
        always do, but on a bare X server nothing else comes, and a close read that way
        would wait forever. A ping is such an arrival."""
        self.close(window)
        deadline = time.time() + timeout
        while True:
            try:
                return self.proc.wait(timeout=1.0)
            except subprocess.TimeoutExpired:
                if time.time() > deadline:
                    break
                try:
                    self.ping(window)
                except Exception:
                    pass  # the window may be going already
        return self.wait(timeout=0.1)

    def wait(self, timeout=20.0):
        """The exit status; a program still running after the timeout fails with the
        stacks of all its threads (when gdb is there), to show where it hangs."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"program still running after {timeout} s\n{self.thread_stacks()}") from None

    def thread_stacks(self):
        if shutil.which("gdb") is None or self.proc.poll() is not None:
            return ""
        result = subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch", "-ex", "thread apply all bt"],
                                capture_output=True, text=True, timeout=120)
        return result.stdout

    def stdout_lines(self):
        self.stdout_file.flush()
        with open(self.stdout_file.name, "rb") as f:
            return f.read().decode("utf-8").splitlines()

    def stderr_lines(self):
        with open(self.stderr_file.name, "rb") as f:
            return f.read().decode("utf-8").splitlines()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=10)
        for captured in (self.stdout_file, self.stderr_file):
            try:
                if captured is not None:
                    os.unlink(captured.name)
            except OSError:
                pass


def timed_start(server, start, title, timeout=60.0, poll=0.002):
    """For the start-up benchmarks: waits until no window has that exact title, calls
    start() (which starts a Program), and returns the program, its window and the
    seconds from the start to that window being on the screen."""
    title_regex = re.escape(title)
    server.wait_until_gone(title_regex, poll=poll)
    began = time.monotonic()
    program = start()
    try:
        window = program.find_window(title_regex, timeout=timeout, poll=poll)
    except BaseException:
        program.kill()
        raise
    return program, window, time.monotonic() - began


def hex_colour(pixel):
    return "%02X%02X%02X" % pixel[:3]


def close_to(pixel, expected_hex, tolerance=6):
    """True when an RGB pixel is within tolerance of an RRGGBB colour on every channel."""
    e = int(expected_hex, 16)
    expected = ((e >> 16) & 0xff, (e >> 8) & 0xff, e & 0xff)
    return all(abs(a - b) <= tolerance for a, b in zip(pixel[:3], expected))

