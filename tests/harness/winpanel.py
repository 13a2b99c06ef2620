# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the update panel of the Windows build under Wine, in panel
coordinates: Wine's own file dialog and message box instead of the
framework's. It never makes the window paint: each picture is what the
program drew by itself, waited for until it shows."""

import os
import re
import time

from PIL import Image, ImageChops

from harness.panel import ACCENT, BACKGROUND, BROWSE, INNER, UPDATE, ocr
from harness.wine import WineProgram, windows_path
from harness.x11 import close_to


def program_windows(title):
    """Every window the program opens: the panel, the file dialog, the message box."""
    return rf"({re.escape(title)}|Select Firmware\.\.\.|选择固件\.\.\.|Info|提示)"


PARKED = (395, 195)  # a corner of the panel where nothing reacts to the pointer

# Where texts are drawn, with room to spare: each text is then found by its
# own outline inside (see isolate_text), so a pixel or two of placement, which
# a fresh Wine prefix and its fonts decide, changes nothing.
EDITOR_TEXT = (38, 62, 261, 89)     # inside the file field's outline
LABEL_TEXT = (30, 97, 370, 129)     # the description, between field and pill
BROWSE_TEXT = (279, 62, 361, 89)    # inside the Browse button's outline
UPDATE_TEXT = (168, 137, 232, 159)  # the straight part of the Update pill

BAR_AREA = (15, 85, 385, 122)       # the progress bar (20, 90, 360, 27) and a margin


def isolate_text(image, box, margin=10):
    """The text inside the box, cut out along its own outline, as black ink on
    white with a margin all round. The ground is the box's commonest colour;
    ink is what stands out from it, scaled to the strongest contrast in the
    box, so faint text (a disabled button's) reads as well as bright."""
    region = image.crop(box).convert("RGB")
    ground = max(region.getcolors(region.width * region.height))[1]
    ink = ImageChops.difference(region, Image.new("RGB", region.size, ground)).convert("L")
    strongest = ink.getextrema()[1]
    outline = ink.point(lambda v: 255 if v > max(8, 0.4 * strongest) else 0).getbbox()
    if outline is None:
        return Image.new("L", (2 * margin, 2 * margin), 255)
    text = ink.crop(outline).point(lambda v: 255 - min(255, v * 255 // strongest))
    canvas = Image.new("L", (text.width + 2 * margin, text.height + 2 * margin), 255)
    canvas.paste(text, (margin, margin))
    return canvas


def read_text(image, box, lang="eng"):
    """OCR of the text in the box; spaces dropped for Chinese."""
    text = ocr(isolate_text(image, box), lang)
    return text.replace(" ", "") if lang == "chi_sim" else text


def is_veiled(image):
    """The overlay's veil darkens the inner rectangle almost to black."""
    return all(c <= 16 for c in image.getpixel(INNER)[:3])


def bar_fill_end(image):
    """The right end of the bar's filled part: the rightmost accent pixel in
    the bar (the percentage is light grey, the empty part a dark blue);
    None when nothing is filled."""
    left, top, right, bottom = BAR_AREA
    ends = [x for y in range(top, bottom) for x in range(left, right)
            if close_to(image.getpixel((x, y)), ACCENT, tolerance=12)]
    return max(ends) if ends else None


def differing_pixels(a, b, threshold=40):
    diff = ImageChops.difference(a.convert("RGB"), b.convert("RGB")).convert("L")
    return sum(1 for v in diff.getdata() if v > threshold)


class WinePanel:
    def __init__(self, program: WineProgram, title, chinese=False, screenshots_dir=None, timeout=20.0):
        self.program = program
        self.title = title
        self.dialog_title = r"选择固件\.\.\." if chinese else r"Select Firmware\.\.\."
        self.info_title = "提示" if chinese else "Info"
        self.info = program.window_info(title, timeout)
        self.patience = timeout / 20.0  # the waits below, scaled as the first one was
        self.screenshots_dir = screenshots_dir

    def wait_for(self, condition, what, timeout=20.0):
        failed = os.path.join(self.screenshots_dir, "failed-" + re.sub(r"[^A-Za-z0-9]+", "-", what)[:60] + ".png") \
            if self.screenshots_dir else None
        return self.program.wait_for_client_image(self.title, condition, what, timeout, save_to=failed)

    def wait_for_first_picture(self):
        """The panel once it has drawn itself: the inner rectangle in its colour."""
        return self.wait_for(lambda image: close_to(image.getpixel(INNER), BACKGROUND), "the panel")

    def wait_for_text(self, box, expected, lang="eng", timeout=20.0):
        return self.wait_for(lambda image: expected in read_text(image, box, lang),
                             f"{expected!r} in {box}", timeout)

    def screenshot(self, path):
        self.program.save_screenshot(path)

    def move_pointer(self, x, y):
        self.program.xdotool("mousemove", self.info["client_x"] + x, self.info["client_y"] + y)

    def park_pointer(self):
        self.move_pointer(*PARKED)

    def click(self, x, y):
        self.move_pointer(x, y)
        time.sleep(0.05)
        self.program.xdotool("click", "1")

    def choose_file(self, path, timeout=20):
        """Browse, type the file's path into the dialog's name box, open it."""
        self.click(*BROWSE)
        dialog = self.program.find_window(self.dialog_title, timeout=timeout)
        time.sleep(0.5)
        self.program.focus(dialog)
        self.program.type_text(windows_path(path))
        self.program.key("Return")
        self.program.find_window(self.dialog_title, timeout=max(10, timeout / 2), gone=True)

    def click_update(self):
        self.click(*UPDATE)

    def wait_for_info(self, timeout=30):
        return self.program.find_window(self.info_title, timeout=timeout)

    def info_image(self, box):
        """The message box as drawn by Wine, frame and all."""
        return self.program.window_image(box)

    def wait_for_info_text(self, box, expected, lang="eng", timeout=20.0):
        """Waits until the message box reads the expected text: found on the
        screen is not yet drawn."""
        deadline = time.time() + timeout
        while True:
            text = ocr(self.info_image(box), lang)
            if lang == "chi_sim":
                text = text.replace(" ", "")
            if expected in text:
                return
            if time.time() > deadline:
                raise AssertionError(f"the message box reads {text!r}, not {expected!r}")
            time.sleep(0.2)

    def dismiss_info(self, box):
        self.program.focus(box)
        self.program.key("Return")
        self.program.find_window(self.info_title, timeout=10 * self.patience, gone=True)

    def quit(self):
        self.program.click_close_button(self.title)
        return self.program.wait(timeout=15 * self.patience)
