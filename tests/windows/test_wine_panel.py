# SPDX-License-Identifier: GPL-3.0-or-later
"""The update panel of the Windows build under Wine: drawn as the Linux
build draws it, translated under a Chinese locale, kept on the screen by the
program itself while it is used (nothing here makes it paint), a whole update
against the simulated device, and a missing device reported with its log on
standard output, wherever that goes."""

import os
import re
import time

import pytest

from harness.firmware import DEVICE, make_image, payload_of
from harness.panel import ACCENT, BACKGROUND, BROWSE, EDITOR_OUTLINE, FRAME, INNER, PILL
from harness.wine import WineProgram, end_programs, windows_path
from harness.winpanel import (BROWSE_TEXT, EDITOR_TEXT, LABEL_TEXT, UPDATE_TEXT, WinePanel,
                              bar_fill_end, differing_pixels, is_veiled, program_windows, read_text)
from harness.x11 import Program, close_to

LOGO = (48, 41)  # the stem of the wordmark's T
BROWSE_BUTTON = (275, 58, 365, 93)
BROWSE_EDGE = (275, 75)  # its outline: the accent at rest, a shade darker under the pointer


@pytest.fixture()
def image_file(tmp_path):
    path = tmp_path / "synth-v1.3.bin"
    path.write_bytes(make_image(DEVICE, 1, 3, bytes(range(256)) * 4))
    return path


@pytest.fixture()
def launch(xserver, wine, exe, window_title, screenshots_dir):
    """Starts a Windows program under Wine (Pelloran.exe unless told otherwise)
    and drives its panel; kills whatever is left at the end."""
    started = []

    def start(lang="en_US.UTF-8", program_exe=None, args=(), **env):
        program = WineProgram(xserver, wine, program_exe or exe, args, lang=lang, **env)
        started.append(program)
        return WinePanel(program, window_title, chinese=lang.startswith("zh_CN"), screenshots_dir=screenshots_dir)

    yield start
    end_programs(started, program_windows(window_title))


def linux_panel_image(xserver, pelloran, window_title):
    program = Program(xserver, [pelloran], env={"LANG": "en_US.UTF-8", "LC_ALL": ""})
    try:
        window = program.find_window(re.escape(window_title))
        # Mapped is not yet painted: wait for the panel's own colour.
        deadline = time.time() + 20
        image = program.window_image(window)
        while not close_to(image.getpixel(INNER), BACKGROUND) and time.time() < deadline:
            time.sleep(0.1)
            image = program.window_image(window)
        program.close(window)
        assert program.wait(timeout=15) == 0
        return image
    finally:
        program.kill()


def test_panel_looks_as_on_linux(launch, xserver, pelloran, window_title, screenshots_dir):
    linux = linux_panel_image(xserver, pelloran, window_title)
    panel = launch()
    wine = panel.wait_for_first_picture()
    panel.screenshot(os.path.join(screenshots_dir, "panel-english.png"))

    assert close_to(wine.getpixel(INNER), BACKGROUND), "inner rectangle"
    assert close_to(wine.getpixel(LOGO), ACCENT, tolerance=24), "logo, amber replaced by the accent"
    for name, point in [("frame", FRAME), ("inner rectangle", INNER), ("Update pill", PILL),
                        ("editor outline", EDITOR_OUTLINE), ("logo", LOGO)]:
        assert close_to(wine.getpixel(point), "%02X%02X%02X" % linux.getpixel(point)[:3], tolerance=8), \
            f"{name} at {point}: Wine {wine.getpixel(point)} vs Linux {linux.getpixel(point)}"
    assert panel.quit() == 0


def test_the_pointer_over_browse_is_drawn(launch):
    """The hover look comes and goes with the pointer: the program repaints by itself."""
    panel = launch()
    panel.park_pointer()
    resting = panel.wait_for(lambda image: close_to(image.getpixel(BROWSE_EDGE), ACCENT, tolerance=3),
                             "Browse in its resting look")

    def browse(image):
        return image.crop(BROWSE_BUTTON)

    panel.move_pointer(*BROWSE)
    panel.wait_for(lambda image: differing_pixels(browse(image), browse(resting), threshold=3) >= 100,
                   "Browse in its hover look")
    panel.park_pointer()
    panel.wait_for(lambda image: differing_pixels(browse(image), browse(resting), threshold=3) < 10,
                   "Browse in its resting look again")
    assert panel.quit() == 0


def test_a_whole_update_is_drawn_as_it_happens(launch, sim_exe, tmp_path, screenshots_dir):
    payload = bytes((i * 37 + 11) & 0xFF for i in range(4096))
    image_file = tmp_path / "synth-v2.7.bin"
    image_file.write_bytes(make_image(DEVICE, 2, 7, payload))
    received = tmp_path / "received.bin"
    # 128 packets, each answered after 60 ms: several seconds of transfer to watch.
    panel = launch(program_exe=sim_exe, PELLORAN_SIM_DEVICE=DEVICE, PELLORAN_SIM_PACKET_SIZE="32",
                   PELLORAN_SIM_REPLY_DELAY_MS="60", PELLORAN_SIM_RECEIVED=windows_path(received))
    panel.wait_for_first_picture()

    # The chosen file's name and description appear, and Update lights up.
    panel.choose_file(image_file)
    panel.wait_for_text(EDITOR_TEXT, "synth-v2.7.bin")
    panel.wait_for_text(LABEL_TEXT, "Demo Synth 2.7")
    panel.park_pointer()
    chosen = panel.wait_for(lambda image: close_to(image.getpixel(PILL), ACCENT), "Update enabled")

    # The bar's filled part grows from one picture to a later one.
    panel.click_update()
    first = panel.wait_for(lambda image: is_veiled(image) and (bar_fill_end(image) or 0) > 30,
                           "the bar filling under the veil")
    first.save(os.path.join(screenshots_dir, "update-first.png"))
    first_end = bar_fill_end(first)
    later = panel.wait_for(lambda image: is_veiled(image) and (bar_fill_end(image) or 0) >= first_end + 20,
                           f"the bar filled beyond x = {first_end}")
    later.save(os.path.join(screenshots_dir, "update-later.png"))

    # The result box, and once it is gone the panel as it was before the update.
    box = panel.wait_for_info(timeout=60)
    panel.screenshot(os.path.join(screenshots_dir, "update-result.png"))
    panel.wait_for_info_text(box, "Update succeed")
    panel.dismiss_info(box)
    panel.park_pointer()
    again = panel.wait_for(lambda image: not is_veiled(image) and differing_pixels(image, chosen) < 40,
                           "the panel drawn again after the box")
    assert close_to(again.getpixel(INNER), BACKGROUND)
    assert panel.quit() == 0

    assert received.read_bytes() == payload_of(image_file.read_bytes())


def test_chinese_interface(launch, image_file, screenshots_dir):
    panel = launch(lang="zh_CN.UTF-8")
    image = panel.wait_for_first_picture()
    assert "选择文件" in read_text(image, BROWSE_TEXT, "chi_sim")
    assert "更新" in read_text(image, UPDATE_TEXT, "chi_sim")

    panel.choose_file(image_file)
    panel.click_update()
    box = panel.wait_for_info()
    panel.screenshot(os.path.join(screenshots_dir, "device-not-found-chinese.png"))
    panel.wait_for_info_text(box, "未找到设备", "chi_sim")
    panel.dismiss_info(box)
    assert panel.quit() == 0


@pytest.mark.parametrize("output", ["file", "pipe", "console"])
def test_missing_device_is_reported_and_logged(launch, wine, exe, image_file, tmp_path, output):
    """Both searches for the ports logged, one line each, in text mode: into a
    file or a pipe the program was handed, or into the console it was started from."""
    if output == "file":
        panel = launch()
    else:
        result = tmp_path / f"{output}.txt"
        panel = launch(program_exe=wine.launch_exe, args=(output, windows_path(result), windows_path(exe)))

    panel.choose_file(image_file)
    panel.wait_for_text(EDITOR_TEXT, "synth-v1.3.bin")
    panel.click_update()
    box = panel.wait_for_info()
    panel.wait_for_info_text(box, "Device not found")
    panel.dismiss_info(box)
    assert panel.quit() == 0

    if output == "file":
        with open(panel.program.stdout_file.name, "rb") as f:
            assert f.read() == b"scanAndSetMidiDevice\r\n" * 2
    elif output == "pipe":
        assert result.read_bytes() == b"scanAndSetMidiDevice\r\n" * 2
    else:
        assert result.read_text().splitlines() == ["scanAndSetMidiDevice"] * 2
