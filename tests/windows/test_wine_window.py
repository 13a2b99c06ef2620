# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows build under Wine: its main window as Windows sees it, the
ways of closing it, and its exit status."""

import os
import re
import time

import pytest

from harness.panel import INNER
from harness.wine import WineProgram, end_programs
from harness.winpanel import BACKGROUND, program_windows
from harness.x11 import close_to

LANGUAGES = {"english": "en_US.UTF-8", "chinese": "zh_CN.UTF-8"}


@pytest.fixture()
def start(xserver, wine, exe, window_title):
    """Starts Pelloran.exe under Wine; kills whatever is left at the end."""
    programs = []

    def _start(args=(), lang="en_US.UTF-8"):
        program = WineProgram(xserver, wine, exe, args, lang=lang)
        programs.append(program)
        return program

    yield _start
    end_programs(programs, program_windows(window_title))


@pytest.mark.parametrize("language", LANGUAGES)
@pytest.mark.parametrize("args", [[], ["--ignored", r"C:\some\file.bin", "/x"]], ids=["no-args", "args"])
def test_window_title_size_and_frame(start, screenshots_dir, window_title, language, args):
    program = start(args, lang=LANGUAGES[language])
    window = program.find_window(re.escape(window_title))
    # The title stays English in every language.
    assert program.window_name(window) == window_title

    info = program.window_info(window_title)
    assert (info["client_width"], info["client_height"]) == (400, 200)
    # The system's title bar with minimise and close; no maximise, no resizing.
    assert info["caption"] and info["sysmenu"] and info["minimizebox"]
    assert not info["maximizebox"] and not info["thickframe"]

    if not args:
        program.wait_for_client_image(window_title, lambda image: close_to(image.getpixel(INNER), BACKGROUND), "the panel")
        program.save_screenshot(os.path.join(screenshots_dir, f"window-{language}.png"))


def close_with_button(program, title):
    program.click_close_button(title)


def close_like_a_window_manager(program, title):
    program.close(program.find_window(re.escape(title)))


def close_with_alt_f4(program, title):
    window = program.find_window(re.escape(title))
    program.focus(window)
    program.key("alt+F4")


@pytest.mark.parametrize("close", [close_with_button, close_like_a_window_manager, close_with_alt_f4],
                         ids=["close-button", "wm-delete-window", "alt-f4"])
def test_closing_ends_the_program_with_status_0(start, window_title, close):
    program = start()
    program.window_info(window_title)
    close(program, window_title)
    assert program.wait(timeout=15) == 0
    assert program.find_window(re.escape(window_title), timeout=5, gone=True) is None


def test_two_copies_run_side_by_side(start, window_title):
    first, second = start(), start()
    # The probe finds a window by its title, whichever copy's it is: count them on the screen.
    deadline = time.time() + 30
    windows = []
    while len(windows) < 2 and time.time() < deadline:
        assert first.proc.poll() is None and second.proc.poll() is None, "both copies keep running"
        time.sleep(0.2)
        windows = first.windows(re.escape(window_title))
    assert len(windows) == 2, "each copy opens its own window"
    for window in windows:
        first.close(window)
    assert first.wait(timeout=15) == 0
    assert second.wait(timeout=15) == 0
