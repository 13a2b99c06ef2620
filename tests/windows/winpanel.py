# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the update panel of the Windows build under Wine, in panel
coordinates: Wine's own file dialog and message box instead of the
framework's."""

import ntpath
import os
import time

from winharness import WineProgram

TITLE = "Firmware Update 1.1.0"
TITLE_RE = r"Firmware Update 1\.1\.0"
BROWSE = (320, 75)
UPDATE = (200, 148)


def windows_path(path):
    """A Linux path as Wine sees it through its Z: drive."""
    return "Z:" + str(path).replace("/", ntpath.sep)


class WinePanel:
    def __init__(self, program: WineProgram, chinese=False):
        self.program = program
        self.dialog_title = r"选择固件\.\.\." if chinese else r"Select Firmware\.\.\."
        self.info_title = "提示" if chinese else "Info"
        self.info = program.window_info(TITLE)

    def image(self):
        return self.program.client_image(TITLE)

    def screenshot(self, path):
        """The whole screen, with the main window freshly painted."""
        self.program.repaint(TITLE)
        self.program.screenshot(path)

    def click(self, x, y):
        self.program.xdotool("mousemove", self.info["client_x"] + x, self.info["client_y"] + y)
        time.sleep(0.05)
        self.program.xdotool("click", "1")

    def choose_file(self, path):
        """Browse, type the file's path into the dialog's name box, open it."""
        self.click(*BROWSE)
        dialog = self.program.find_window(self.dialog_title, timeout=20)
        time.sleep(0.5)
        self.program.focus(dialog)
        self.program.type_text(windows_path(path))
        self.program.key("Return")
        self.program.find_window(self.dialog_title, timeout=10, gone=True)
        time.sleep(0.3)

    def click_update(self):
        self.click(*UPDATE)

    def wait_for_info(self, timeout=30):
        return self.program.find_window(self.info_title, timeout=timeout)

    def info_image(self, box):
        """The message box as drawn by Wine, frame and all."""
        x, y, w, h = self.program.geometry(box)
        shot, path = self.program.screenshot()
        os.unlink(path)
        return shot.crop((x, y, x + w, y + h))

    def dismiss_info(self, box):
        self.program.focus(box)
        self.program.key("Return")
        self.program.find_window(self.info_title, timeout=10, gone=True)

    def quit(self):
        self.program.click_close_button(TITLE)
        return self.program.wait(timeout=15)
