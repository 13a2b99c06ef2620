# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the Pelloran panel the way a person does, in panel coordinates."""

import os
import re
import subprocess
import tempfile
import time

from PIL import Image, ImageOps, ImageStat

from harness.x11 import Program

# Centres of the controls in the 400 x 200 panel.
BROWSE = (320, 75)
UPDATE = (200, 148)
# Points of the panel with a known look.
FRAME = (10, 10)            # background picture, outside the inner rectangle
INNER = (300, 40)           # solid inner rectangle
PILL = (163, 148)           # left end of the Update pill, clear of its caption
EDITOR_OUTLINE = (35, 75)   # left edge of the file field
BAR_START = (32, 103)       # left end of the progress bar
# Their colours, RRGGBB.
ACCENT, GREY, BACKGROUND, FRAME_COLOUR = "5EACF5", "808080", "222327", "2B2D32"


def ocr(image, lang="eng", binarize=False):
    """Text in an image, read by tesseract: with a margin, as dark text on light,
    scaled up 3x; small CJK glyphs also need it made black and white."""
    padded = ImageOps.expand(image.convert("RGB"), border=12, fill=image.convert("RGB").getpixel((0, 0)))
    grey = padded.convert("L")
    if ImageStat.Stat(grey).mean[0] < 128:
        grey = ImageOps.invert(grey)
    scaled = grey.resize((grey.width * 3, grey.height * 3), Image.LANCZOS)
    if binarize:
        scaled = scaled.point(lambda v: 0 if v < 160 else 255)
    with tempfile.NamedTemporaryFile(suffix=".png", delete=False) as f:
        scaled.save(f.name)
    try:
        result = subprocess.run(["tesseract", f.name, "-", "-l", lang, "--psm", "6"],
                                capture_output=True, text=True, check=True)
        return " ".join(result.stdout.split())
    finally:
        os.unlink(f.name)


class PanelDriver:
    def __init__(self, program, title, dialog_title=r"Select Firmware\.\.\.", info_title="Info"):
        self.program = program
        self.window = program.find_window(re.escape(title))
        self.dialog_title = dialog_title
        self.info_title = info_title

    def image(self):
        """The panel as shown, with the pointer parked in a corner so no hover colour shows."""
        self.park_mouse()
        return self.program.window_image(self.window)

    def park_mouse(self):
        # Also makes the panel repaint what a closed box or dialog uncovered: on a
        # bare X server the framework only picks up that exposure with the next event.
        self.program.move_mouse(self.window, 395, 195)
        time.sleep(0.3)

    def pixel(self, point, image=None):
        return (image or self.image()).getpixel(point)

    def open_file_dialog(self):
        self.program.click(self.window, *BROWSE)
        return self.program.find_window(self.dialog_title, timeout=10)

    def choose_file(self, path):
        dialog = self.open_file_dialog()
        time.sleep(0.3)
        # The keys must reach the dialog's own window: typed into a window that a modal
        # dialog blocks, they go to the dialog as a whole and the file-name box misses them.
        self.program.focus(dialog)
        self.program.click(dialog, 300, 437)  # the dialog's file-name box
        self.program.key("ctrl+a")
        self.program.type_text(path)
        self.program.key("Return")  # moves to the file's folder and keeps its name
        time.sleep(0.3)
        self.program.key("Return")  # chooses it
        self.program.find_window(self.dialog_title, timeout=30, gone=True)
        self.park_mouse()

    def cancel_file_dialog(self):
        dialog = self.open_file_dialog()
        time.sleep(0.3)
        self.program.focus(dialog)
        self.program.key("Escape")
        self.program.find_window(self.dialog_title, timeout=10, gone=True)
        self.park_mouse()

    def click_update(self):
        self.program.click(self.window, *UPDATE)

    def wait_until_shown(self, condition, what, timeout=30):
        """Waits until the panel's picture (pointer parked) satisfies the condition."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            image = self.program.window_image(self.window)
            if condition(image):
                return image
            self.program.nudge()
            time.sleep(0.1)
        raise TimeoutError(f"panel never showed {what}")

    def wait_for_overlay(self, timeout=30):
        """Waits until the veil darkens the inner rectangle: the transfer is under way."""
        return self.wait_until_shown(lambda image: all(c <= 16 for c in image.getpixel(INNER)),
                                     "the overlay", timeout)

    def wait_for_info(self, timeout=30):
        return self.program.find_window(self.info_title, timeout=timeout)

    def read_info(self, box, expected, lang="eng", crop=None, binarize=False, timeout=15):
        """The box's text once it reads as expected (a box just mapped may not be drawn
        yet); the last reading when it never does, for the assertion to show."""
        deadline = time.time() + timeout
        while True:
            image = self.program.window_image(box)
            text = ocr(image.crop(crop) if crop else image, lang, binarize=binarize)
            if expected in text.replace(" ", "") or expected in text or time.time() > deadline:
                return text
            time.sleep(0.2)

    def dismiss_info(self, box):
        self.program.focus(box)
        self.program.key("Return")
        self.program.find_window(self.info_title, timeout=10, gone=True)
        self.park_mouse()

    def editor_text(self, lang="eng"):
        return ocr(self.image().crop((36, 59, 264, 92)), lang)

    def label_text(self):
        return ocr(self.image().crop((35, 103, 365, 123)))

    def wait_for_label(self, text, timeout=10):
        deadline = time.time() + timeout
        while self.label_text() != text:
            if time.time() > deadline:
                raise TimeoutError(f"the label never read {text!r}")
            time.sleep(0.1)

    def quit(self):
        return self.program.close_and_wait(self.window, timeout=15)


def update_through_the_window(xserver, pelloran, window_title, midi, image, message, timeout=60):
    """Starts the window program in English on `midi`'s ports, chooses `image`, presses
    Update and reads the box: its text, when it was there, and the program's log."""
    env = midi.env({})
    env.update(LANG="en_US.UTF-8", LC_ALL="", LC_MESSAGES="")
    program = Program(xserver, [pelloran], env=env)
    try:
        panel = PanelDriver(program, window_title)
        panel.choose_file(str(image))
        panel.click_update()
        box = panel.wait_for_info(timeout=timeout)
        boxed = time.monotonic()
        text = panel.read_info(box, message)
        panel.dismiss_info(box)
        assert panel.quit() == 0
        return text, boxed, program.stdout_lines()
    finally:
        program.kill()
