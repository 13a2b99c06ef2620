"""The main window as the platform sees it: title, size, closing, exit status."""

import time

import pytest

from xharness import Program

TITLE = r"Firmware Update 1\.1\.0"


@pytest.mark.parametrize("args", [[], ["--ignored", "some/file.bin", "-x"]])
def test_window_has_title_and_fixed_client_area_and_closes_with_status_0(xserver, pelloran, args):
    program = Program(xserver, [pelloran, *args])
    try:
        window = program.find_window(TITLE)
        assert program.window_name(window) == "Firmware Update 1.1.0"
        _, _, width, height = program.geometry(window)
        assert (width, height) == (400, 200)

        assert program.close_and_wait(window, timeout=10) == 0
    finally:
        program.kill()


def test_two_copies_run_side_by_side(xserver, pelloran):
    first = Program(xserver, [pelloran])
    second = Program(xserver, [pelloran])
    try:
        windows = []
        for _ in range(100):
            out = first.xdotool("search", "--onlyvisible", "--name", f"^{TITLE}$", check=False)
            windows = out.split()
            if len(windows) == 2:
                break
            time.sleep(0.1)
        assert len(windows) == 2, "each copy opens its own window"

        for window in windows:
            first.close(int(window))
        assert first.wait(timeout=10) == 0
        assert second.wait(timeout=10) == 0
    finally:
        first.kill()
        second.kill()
