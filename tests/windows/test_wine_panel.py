# SPDX-License-Identifier: GPL-3.0-or-later
"""The update panel of the Windows build under Wine: drawn as the Linux
build draws it, translated under a Chinese locale, and reporting a missing
device (Wine offers no MIDI ports here) with its log on standard output."""

import os

import pytest

from firmware import make_image
from panel_driver import EDITOR_OUTLINE, FRAME, INNER, PILL, ocr
from winharness import WineProgram
from winpanel import TITLE_RE, WinePanel
from xharness import Program, close_to

LOGO = (48, 41)  # the stem of the wordmark's T
ACCENT, BACKGROUND = "5EACF5", "222327"


@pytest.fixture()
def image_file(tmp_path):
    path = tmp_path / "synth-v1.3.bin"
    path.write_bytes(make_image("Demo Synth", 1, 3, bytes(range(256)) * 4))
    return path


@pytest.fixture()
def launch(xserver, wine, exe):
    started = []

    def start(lang="en_US.UTF-8"):
        program = WineProgram(xserver, wine, exe, lang=lang)
        started.append(program)
        return WinePanel(program, chinese=lang.startswith("zh_CN"))

    yield start
    for program in started:
        program.kill()


def linux_panel_image(xserver, linux_build):
    program = Program(xserver, [os.path.join(linux_build, "Pelloran_artefacts", "Release", "Pelloran")],
                      env={"LANG": "en_US.UTF-8", "LC_ALL": ""})
    try:
        window = program.find_window(TITLE_RE)
        image = program.window_image(window)
        program.close(window)
        assert program.wait(timeout=15) == 0
        return image
    finally:
        program.kill()


def test_panel_looks_as_on_linux(launch, xserver, linux_build, screenshots_dir):
    linux = linux_panel_image(xserver, linux_build)
    panel = launch()
    wine = panel.image()
    panel.screenshot(os.path.join(screenshots_dir, "panel-english.png"))

    assert close_to(wine.getpixel(INNER), BACKGROUND), "inner rectangle"
    assert close_to(wine.getpixel(LOGO), ACCENT, tolerance=24), "logo, amber replaced by the accent"
    for name, point in [("frame", FRAME), ("inner rectangle", INNER), ("Update pill", PILL),
                        ("editor outline", EDITOR_OUTLINE), ("logo", LOGO)]:
        assert close_to(wine.getpixel(point), "%02X%02X%02X" % linux.getpixel(point)[:3], tolerance=8), \
            f"{name} at {point}: Wine {wine.getpixel(point)} vs Linux {linux.getpixel(point)}"
    assert panel.quit() == 0


def test_missing_device_is_reported_and_logged(launch, image_file):
    panel = launch()
    panel.choose_file(image_file)
    assert "synth-v1.3.bin" in ocr(panel.image().crop((36, 59, 264, 92)))
    panel.click_update()

    box = panel.wait_for_info()
    assert "Device not found" in ocr(panel.info_image(box))
    panel.dismiss_info(box)
    assert panel.quit() == 0
    # Both searches for the ports logged, one line each, in text mode.
    with open(panel.program.stdout_file.name, "rb") as f:
        assert f.read() == b"scanAndSetMidiDevice\r\n" * 2


def test_chinese_interface(launch, image_file, screenshots_dir):
    panel = launch(lang="zh_CN.UTF-8")
    image = panel.image()
    assert "选择文件" in ocr(image.crop((275, 58, 365, 93)), "chi_sim").replace(" ", "")
    # Inside the pill: its rounded ends confuse the OCR.
    assert "更新" in ocr(image.crop((170, 136, 230, 160)), "chi_sim").replace(" ", "")

    panel.choose_file(image_file)
    panel.click_update()
    box = panel.wait_for_info()
    panel.screenshot(os.path.join(screenshots_dir, "device-not-found-chinese.png"))
    assert "未找到设备" in ocr(panel.info_image(box), "chi_sim").replace(" ", "")
    panel.dismiss_info(box)
    assert panel.quit() == 0
