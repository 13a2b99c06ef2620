"""Drives the Pelloran panel the way a person does, in panel coordinates."""

import os
import subprocess
import tempfile
import time

from PIL import Image

TITLE = r"Firmware Update 1\.1\.0"

# Centres of the controls in the 400 x 200 panel.
BROWSE = (320, 75)
UPDATE = (200, 148)
# Points of the panel with a known look.
FRAME = (10, 10)            # background picture, outside the inner rectangle
INNER = (300, 40)           # solid inner rectangle
PILL = (163, 148)           # left end of the Update pill, clear of its caption
EDITOR_OUTLINE = (35, 75)   # left edge of the file field
BAR_START = (32, 103)       # left end of the progress bar


def ocr(image, lang="eng"):
    """Text in an image, read by tesseract after scaling it up 3x."""
    scaled = image.resize((image.width * 3, image.height * 3), Image.LANCZOS)
    with tempfile.NamedTemporaryFile(suffix=".png", delete=False) as f:
        scaled.save(f.name)
    try:
        result = subprocess.run(["tesseract", f.name, "-", "-l", lang, "--psm", "6"],
                                capture_output=True, text=True, check=True)
        return " ".join(result.stdout.split())
    finally:
        os.unlink(f.name)


class PanelDriver:
    def __init__(self, program, dialog_title=r"Select Firmware\.\.\.", info_title="Info"):
        self.program = program
        self.window = program.find_window(TITLE)
        self.dialog_title = dialog_title
        self.info_title = info_title

    def image(self):
        return self.program.window_image(self.window)

    def pixel(self, point, image=None):
        return (image or self.image()).getpixel(point)

    def open_file_dialog(self):
        self.program.click(self.window, *BROWSE)
        return self.program.find_window(self.dialog_title, timeout=10)

    def choose_file(self, path):
        dialog = self.open_file_dialog()
        time.sleep(0.3)
        self.program.click(dialog, 300, 437)  # the dialog's file-name box
        self.program.key("ctrl+a")
        self.program.type_text(path)
        self.program.key("Return")
        time.sleep(0.3)
        self.program.key("Return")
        self.program.find_window(self.dialog_title, timeout=10, gone=True)
        time.sleep(0.2)

    def cancel_file_dialog(self):
        dialog = self.open_file_dialog()
        time.sleep(0.3)
        self.program.focus(dialog)
        self.program.key("Escape")
        self.program.find_window(self.dialog_title, timeout=10, gone=True)
        time.sleep(0.2)

    def click_update(self):
        self.program.click(self.window, *UPDATE)

    def wait_for_info(self, timeout=30):
        return self.program.find_window(self.info_title, timeout=timeout)

    def dismiss_info(self, box):
        self.program.focus(box)
        self.program.key("Return")
        self.program.find_window(self.info_title, timeout=10, gone=True)

    def editor_text(self, lang="eng"):
        return ocr(self.image().crop((36, 59, 264, 92)), lang)

    def label_text(self):
        return ocr(self.image().crop((35, 103, 365, 123)))

    def quit(self):
        self.program.close(self.window)
        return self.program.wait(timeout=15)
