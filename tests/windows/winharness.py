# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the Windows build under Wine in a virtual X server: a Wine prefix in
the build tree, programs started with 'wine', and winprobe.exe, which reads a
window's Windows-side facts (client area, styles, close button) that X11
cannot see behind the frame Wine draws."""

import os
import shutil
import subprocess
import tempfile
import time

from xharness import Program

WINE_BASE_ENV = {
    "WINEDEBUG": "-all",
    # No .NET or Gecko installer prompts; no sound driver noise.
    "WINEDLLOVERRIDES": "mscoree,mshtml=;winealsa.drv=d",
}


class WinePrefix:
    """A private Wine prefix, initialised once and reused across runs."""

    def __init__(self, build_dir, source_dir):
        self.path = os.path.join(build_dir, "wineprefix")
        self.probe_exe = os.path.join(build_dir, "winprobe.exe")
        self.probe_src = os.path.join(source_dir, "tests", "windows", "winprobe.c")
        self.display_env = {}

    def env(self, lang=None, **extra):
        env = dict(os.environ, WINEPREFIX=self.path, **WINE_BASE_ENV, **self.display_env)
        if lang:
            env.update(LANG=lang, LC_ALL=lang, LANGUAGE="")
        env.update(extra)
        return env

    def start(self, server):
        """Prepares the prefix for programs shown on the given X server."""
        self.display_env = {"DISPLAY": server.name}
        ready = os.path.join(self.path, ".pelloran-ready")
        if not os.path.exists(ready):
            self.run("wineboot", "-i", timeout=180)
            # Without a window manager Wine must draw the title bar itself.
            self.run("wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver",
                     "/v", "Managed", "/d", "N", "/f")
            self.run("wineserver", "-w", timeout=60)
            open(ready, "w").close()
        # Wine draws its caption buttons with Marlett; Debian's fonts-wine has
        # it but a new prefix does not list it, and the buttons show letters.
        marlett = "/usr/share/wine/fonts/marlett.ttf"
        fonts = os.path.join(self.path, "drive_c", "windows", "Fonts")
        if os.path.exists(marlett) and not os.path.exists(os.path.join(fonts, "marlett.ttf")):
            shutil.copy(marlett, fonts)
        self._build_probe()
        # One wineserver and its helper processes for the whole session,
        # started here with no pipes to inherit: a helper started by a later
        # 'wine' would hold that call's output pipe open after it exits.
        subprocess.run(["wineserver", "-p"], env=self.env(), check=True)
        subprocess.run(["wine", self.probe_exe, "info", "-"], env=self.env(), timeout=120,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def run(self, *argv, timeout=60):
        # No pipes, for the reason given in start().
        subprocess.run(argv, env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout, check=True)

    def _build_probe(self):
        if (os.path.exists(self.probe_exe)
                and os.path.getmtime(self.probe_exe) >= os.path.getmtime(self.probe_src)):
            return
        subprocess.run(["x86_64-w64-mingw32-gcc-posix", "-O1", "-o", self.probe_exe, self.probe_src],
                       check=True)

    def probe(self, command, title):
        """winprobe's answer as a dict, or None when no window has that title."""
        # Output through a file, not a pipe, for the reason given in start().
        with tempfile.TemporaryFile() as out:
            code = subprocess.run(["wine", self.probe_exe, command, title], env=self.env(),
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                                  timeout=60).returncode
            out.seek(0)
            text = out.read().decode()
        if code == 2:
            return None
        if code != 0:
            raise RuntimeError(f"winprobe {command} {title!r} failed with {code}")
        pairs = (line.split("=", 1) for line in text.splitlines() if "=" in line)
        return {key: int(value) for key, value in pairs}


class WineProgram(Program):
    """A Windows program under Wine; its exit status is the program's own."""

    def __init__(self, server, prefix, exe, args=(), lang=None):
        self.prefix = prefix
        self.lang = lang
        super().__init__(server, ["wine", exe, *args], env=prefix.env(lang))

    def window_info(self, title, timeout=20.0):
        """winprobe's facts about the window, waiting until it is visible."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"program exited ({self.proc.returncode}) before showing {title!r}")
            info = self.prefix.probe("info", title)
            if info and info.get("visible"):
                return info
            time.sleep(0.2)
        raise TimeoutError(f"no visible window {title!r}")

    def repaint(self, title):
        """Paints the window now; see winprobe.c for why Wine needs this."""
        self.prefix.probe("repaint", title)
        time.sleep(0.2)

    def client_image(self, title):
        """The window's client area, cut out of a screenshot, in client coordinates."""
        info = self.window_info(title)
        self.repaint(title)
        shot, path = self.screenshot()
        os.unlink(path)
        x, y = info["client_x"], info["client_y"]
        return shot.crop((x, y, x + info["client_width"], y + info["client_height"]))

    def click_close_button(self, title):
        info = self.window_info(title)
        self.xdotool("mousemove", info["close_button_x"], info["close_button_y"])
        time.sleep(0.05)
        self.xdotool("click", "1")
