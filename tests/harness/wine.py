# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the Windows build under Wine in a virtual X server: a Wine prefix in
the build tree, programs started with 'wine', winprobe.exe, which reads a
window's Windows-side facts (client area, styles, close button) that X11
cannot see behind the frame Wine draws, and winlaunch.exe, which starts a
program from a console, into a pipe or with its own standard handles as a
command prompt would.

Nothing here makes a window paint: what a screenshot shows is what the
program drew by itself."""

import contextlib
import ntpath
import os
import shutil
import subprocess
import tempfile
import time

from harness import project
from harness.x11 import Program

WINE_BASE_ENV = {
    "WINEDEBUG": "-all",
    # No .NET or Gecko installer prompts; no sound driver noise.
    "WINEDLLOVERRIDES": "mscoree,mshtml=;winealsa.drv=d",
}

# Windows' own DLLs. Anything else (libstdc++, libgcc, winpthread, zlib1,
# libpng...) would have to be shipped next to the program.
SYSTEM_DLLS = {
    "ADVAPI32.DLL", "BCRYPT.DLL", "COMCTL32.DLL", "COMDLG32.DLL", "CRYPT32.DLL",
    "D2D1.DLL", "D3D11.DLL", "DWMAPI.DLL", "DWRITE.DLL", "DXGI.DLL", "GDI32.DLL",
    "GDIPLUS.DLL", "IMM32.DLL", "KERNEL32.DLL", "MSIMG32.DLL", "MSVCRT.DLL",
    "NTDLL.DLL", "OLE32.DLL", "OLEAUT32.DLL", "OPENGL32.DLL", "SETUPAPI.DLL",
    "SHELL32.DLL", "SHLWAPI.DLL", "UCRTBASE.DLL", "USER32.DLL", "USERENV.DLL",
    "UXTHEME.DLL", "VERSION.DLL", "WININET.DLL", "WINMM.DLL", "WS2_32.DLL",
    "WSOCK32.DLL",
}


# The Chinese font the install scripts install (fonts-wqy-microhei), by family name.
CJK_FALLBACK_FONT = "WenQuanYi Micro Hei"
FONT_REPLACEMENTS_KEY = r"HKCU\Software\Wine\Fonts\Replacements"


def windows_path(path):
    """A Linux path as Wine sees it through its Z: drive."""
    return "Z:" + str(path).replace("/", ntpath.sep)


class WinePrefix:
    """A private Wine prefix, initialised once and reused across runs.

    run_from: a folder the programs (program()) and the two helpers are copied to when
    the prefix starts, and run from there, for a machine whose Wine cannot run them where
    the build tree is (the kernel stage's guest, whose root is the host's over 9p). The
    prefix must then have been made ready before (python3 -m harness.wine BUILD_DIR)."""

    HELPERS = ("winprobe", "winlaunch")

    def __init__(self, build_dir, run_from=None):
        self.path = os.path.join(build_dir, "wineprefix")
        self.build_dir = build_dir
        self.run_from = run_from
        self.source_dir = os.path.join(project.SOURCE_DIR, "tests", "windows")
        self.probe_exe = self.helper("winprobe")
        self.launch_exe = self.helper("winlaunch")
        self.display_env = {}

    def helper(self, name):
        return os.path.join(self.run_from or self.build_dir, name + ".exe")

    def program(self, name):
        """A program of the cross tree (project.CLI, ...) where this prefix runs it."""
        if self.run_from:
            return os.path.join(self.run_from, os.path.basename(name) + ".exe")
        return project.program(self.build_dir, name, ".exe")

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
        if self.run_from and not os.path.exists(ready):
            raise RuntimeError(f"{self.path} is not ready: make it first with python3 -m harness.wine {self.build_dir}")
        if not os.path.exists(ready):
            self.run("wineboot", "-i", timeout=180)
            # Without a window manager Wine must draw the title bar itself.
            self.run("wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver",
                     "/v", "Managed", "/d", "N", "/f")
            self.run("wineserver", "-w", timeout=60)
            open(ready, "w").close()
        self._set_cjk_fallback()
        # Wine draws its caption buttons with Marlett; Debian's fonts-wine has
        # it but a new prefix does not list it, and the buttons show letters.
        marlett = "/usr/share/wine/fonts/marlett.ttf"
        fonts = os.path.join(self.path, "drive_c", "windows", "Fonts")
        if os.path.exists(marlett) and not os.path.exists(os.path.join(fonts, "marlett.ttf")):
            shutil.copy(marlett, fonts)
        self._place_programs()
        # One wineserver and its helper processes for the whole session,
        # started here with no pipes to inherit: a helper started by a later
        # 'wine' would hold that call's output pipe open after it exits.
        # 'wineserver -p' fails while another server of this prefix runs or is
        # still ending (a previous session's, just told to stop): end that first.
        self._end_wineserver()
        subprocess.run(["wineserver", "-p"], env=self.env(), check=True)
        subprocess.run(["wine", self.probe_exe, "info", "-"], env=self.env(), timeout=120,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        self._end_wineserver()

    def _set_cjk_fallback(self):
        """Names the font that draws the Chinese texts of Wine's own dialogs.

        Under a Chinese locale a dialog's font, MS Shell Dlg, stands for SimSun,
        which a Linux machine does not have. Left at that, the font Wine falls
        back to depends on how fontconfig ranks the machine's fonts: with
        fonts-liberation installed it is one without Chinese glyphs, and the
        message box shows empty boxes. SimSun replaced by WenQuanYi Micro Hei
        (the font the install scripts install) ends that search in a font with
        Chinese glyphs, whatever else the machine has. A replacement, because
        Wine rewrites the dialog fonts' substitutes and links whenever the
        locale's code page changes (between the English and the Chinese checks),
        and a substitute is followed one step only."""
        marker = os.path.join(self.path, ".pelloran-cjk-fallback")
        if os.path.exists(marker):
            return
        self.run("wine", "reg", "add", FONT_REPLACEMENTS_KEY, "/v", "SimSun", "/d", CJK_FALLBACK_FONT, "/f")
        self.run("wineserver", "-w", timeout=60)
        open(marker, "w").close()

    @contextlib.contextmanager
    def running(self, server):
        """The prefix started for programs on that X server, and stopped again."""
        self.start(server)
        try:
            yield self
        finally:
            self.stop()

    def _end_wineserver(self):
        """Ends this prefix's wineserver, if one runs, and waits until it has gone."""
        for option in ("-k", "-w"):
            subprocess.run(["wineserver", option], env=self.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def run(self, *argv, timeout=60):
        # No pipes, for the reason given in start().
        subprocess.run(argv, env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout, check=True)

    def _place_programs(self):
        """The helpers built (from tests/windows), or with run_from, the helpers built
        where the tree is and the programs copied to where they run."""
        if self.run_from:
            for name in self.HELPERS:
                shutil.copy(os.path.join(self.build_dir, name + ".exe"), self.run_from)
            for name in (project.CLI, project.PELLORAN):
                shutil.copy(project.program(self.build_dir, name, ".exe"), self.run_from)
            return
        for name in self.HELPERS:
            exe, source = self.helper(name), os.path.join(self.source_dir, name + ".c")
            if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(source):
                subprocess.run(["x86_64-w64-mingw32-gcc-posix", "-O1", "-o", exe, source], check=True)

    def run_console(self, exe, *args, env=None, windows_caller=False):
        """(exit code, standard output, standard error) of a console program run to its
        end, with Windows' CRLF line ends read as plain ones; through files, not pipes,
        for the reason given in start(). env: settings added to the prefix's.
        windows_caller: started by a Windows program (winlaunch) with its standard
        handles, and the exit code the one Windows reports to that caller."""
        argv = ["wine", exe, *map(str, args)]
        if windows_caller:
            argv[1:2] = [self.launch_exe, "redirected", windows_path(exe)]
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run(argv, env=self.env(**(env or {})),
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=120).returncode
            out.seek(0)
            err.seek(0)
            return (code, out.read().decode().replace("\r\n", "\n"),
                    err.read().decode(errors="replace").replace("\r\n", "\n"))

    def probe(self, command, title):
        """winprobe's answer as a dict, or None when no window has that title."""
        # Output through files, not pipes, for the reason given in start().
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run(["wine", self.probe_exe, command, title], env=self.env(),
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=60).returncode
            out.seek(0)
            err.seek(0)
            text, errors = out.read().decode(), err.read().decode(errors="replace")
        if code == 2:
            return None
        if code != 0:
            raise RuntimeError(f"winprobe {command} {title!r} failed with {code}: {errors[-2000:]}")
        pairs = (line.split("=", 1) for line in text.splitlines() if "=" in line)
        return {key: int(value) for key, value in pairs}


class WineProgram(Program):
    """A Windows program under Wine; its exit status is the program's own."""

    def __init__(self, server, prefix, exe, args=(), lang=None, **env):
        self.prefix = prefix
        self.lang = lang
        # Wine's own complaints kept aside (the process stays wine's, through exec),
        # to be shown when the program ends before it should.
        self.wine_stderr_file = tempfile.NamedTemporaryFile(prefix="wine-stderr-", delete=False)
        self.wine_stderr_file.close()
        super().__init__(server, ["sh", "-c", 'exec "$@" 2>"$0"', self.wine_stderr_file.name, "wine", exe, *args],
                         env=prefix.env(lang, **env))

    def nudge(self, every=1.0):
        pass  # Wine reads its X connection itself, whatever it is doing

    def window_pid(self):
        # Wine marks a window with the process that runs the program inside Wine, which
        # need not be the one started here; the Wine tests run one program at a time.
        return None

    def wine_errors(self):
        with open(self.wine_stderr_file.name, "rb") as f:
            return f.read().decode(errors="replace")[-2000:]

    def kill(self):
        super().kill()
        try:
            os.unlink(self.wine_stderr_file.name)
        except OSError:
            pass

    def window_info(self, title, timeout=20.0):
        """winprobe's facts about the window, waiting until it is visible."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"program exited ({self.proc.returncode}) before showing {title!r}: "
                                   f"{self.wine_errors()}")
            info = self.prefix.probe("info", title)
            if info and info.get("visible"):
                return info
            time.sleep(0.2)
        raise TimeoutError(f"no visible window {title!r}")

    def client_image(self, title, info=None):
        """The window's client area as the screen shows it now, in client coordinates."""
        info = info or self.window_info(title)
        shot = self.screen_image()
        x, y = info["client_x"], info["client_y"]
        return shot.crop((x, y, x + info["client_width"], y + info["client_height"]))

    def wait_for_client_image(self, title, condition, what, timeout=20.0, save_to=None):
        """The first picture of the client area that meets the condition,
        looked at again and again until the timeout."""
        info = self.window_info(title)
        deadline = time.time() + timeout
        while True:
            image = self.client_image(title, info)
            if condition(image):
                return image
            if time.time() > deadline:
                if save_to:
                    image.save(save_to)
                raise TimeoutError(f"the window never showed {what}" + (f" (last picture: {save_to})" if save_to else ""))
            if self.proc.poll() is not None:
                raise RuntimeError(f"program exited ({self.proc.returncode}) while waiting for {what}: "
                                   f"{self.wine_errors()}")
            time.sleep(0.1)

    def click_close_button(self, title):
        info = self.window_info(title)
        self.xdotool("mousemove", info["close_button_x"], info["close_button_y"])
        time.sleep(0.05)
        self.xdotool("click", "1")


def end_programs(programs, window_titles):
    """Kills what is left of the programs, then waits until their windows have
    left the screen too, so that the next test finds none of them."""
    for program in programs:
        program.kill()
    if programs:
        programs[0].find_window(window_titles, timeout=20, gone=True)


if __name__ == "__main__":
    # python3 -m harness.wine BUILD_DIR: the prefix of that cross tree made ready, for a
    # run that cannot make it itself (the kernel stage's guest).
    import sys
    from harness.x11 import XServer

    with XServer() as server, WinePrefix(os.path.abspath(sys.argv[1])).running(server):
        pass
