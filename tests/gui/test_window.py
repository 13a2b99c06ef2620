# SPDX-License-Identifier: GPL-3.0-or-later
"""The main window as the platform sees it: title, size, icon, closing, exit status."""

import os
import re
import time

import pytest
from PIL import Image, ImageChops

from harness.project import SOURCE_DIR
from harness.x11 import Program

# The hicolor size the program embeds as its window icon.
WINDOW_ICON = os.path.join(SOURCE_DIR, "resources", "hicolor", "icon-128.png")


@pytest.mark.parametrize("args", [[], ["--ignored", "some/file.bin", "-x"]])
def test_window_has_title_and_fixed_client_area_and_closes_with_status_0(xserver, pelloran, window_title, args):
    program = Program(xserver, [pelloran, *args])
    try:
        window = program.find_window(re.escape(window_title))
        assert program.window_name(window) == window_title
        _, _, width, height = program.geometry(window)
        assert (width, height) == (400, 200)

        assert program.close_and_wait(window, timeout=10) == 0
    finally:
        program.kill()


def test_two_copies_run_side_by_side(xserver, pelloran, window_title):
    first = Program(xserver, [pelloran])
    second = Program(xserver, [pelloran])
    try:
        windows = []
        for _ in range(100):
            windows = xserver.windows(re.escape(window_title))
            if len(windows) == 2:
                break
            time.sleep(0.1)
        assert len(windows) == 2, "each copy opens its own window"

        for program in (first, second):
            window = program.find_window(re.escape(window_title))  # its own, by process
            assert program.close_and_wait(window, timeout=10) == 0
    finally:
        first.kill()
        second.kill()


def premultiplied(image):
    """RGBA with each colour scaled by alpha: what a compositor draws, and what stays
    exact when the framework keeps the pixels premultiplied."""
    r, g, b, a = image.convert("RGBA").split()
    return Image.merge("RGBA", [ImageChops.multiply(c, a) for c in (r, g, b)] + [a])


def test_window_shows_the_program_icon(xserver, pelloran, window_title):
    program = Program(xserver, [pelloran])
    try:
        # Read as soon as the window is visible: the window must never be seen without its icon.
        window = program.find_window(re.escape(window_title), poll=0.002)
        icon = program.window_icon(window)
        assert icon is not None, "the window is visible without _NET_WM_ICON"
        expected = Image.open(WINDOW_ICON)
        assert icon.size == expected.size == (128, 128)

        # Equal but for the rounding of taking alpha out and back in.
        difference = ImageChops.difference(premultiplied(icon), premultiplied(expected))
        assert max(high for _, high in difference.getextrema()) <= 2
        assert icon.getpixel((0, 0))[3] == 0 and icon.getpixel((64, 64))[3] == 255, "a round badge"

        # The window found at once is the one that stays: closing it ends the program.
        assert program.close_and_wait(window, timeout=10) == 0
    finally:
        program.kill()
