# SPDX-License-Identifier: GPL-3.0-or-later
"""The AddressSanitizer build of the program under Xvfb with LeakSanitizer on: start
and close, a whole update against the simulated device, and closing mid-transfer
must end with status 0 and no sanitizer report. Framework and system-library leaks
that are theirs to fix go in lsan.supp, each with its reason."""

import glob
import os
import re
import time

import pytest

from harness.firmware import DEVICE, SAMPLE_PAYLOAD, make_image, payload_of
from harness.panel import BROWSE, PanelDriver
from harness.x11 import Program

HERE = os.path.dirname(os.path.abspath(__file__))


def sanitizer_env(report_dir, **extra):
    prefix = os.path.join(str(report_dir), "report")
    env = {
        "ASAN_OPTIONS": f"detect_leaks=1:log_path={prefix}",
        "LSAN_OPTIONS": f"suppressions={os.path.join(HERE, 'lsan.supp')}:print_suppressions=0",
        "UBSAN_OPTIONS": f"print_stacktrace=1:log_path={prefix}",
        "LANG": "en_US.UTF-8", "LC_ALL": "", "LC_MESSAGES": "",
    }
    env.update(extra)
    return env


def assert_clean_exit(program, report_dir, timeout=60):
    status = program.wait(timeout=timeout)
    reports = sorted(glob.glob(os.path.join(str(report_dir), "report*")))
    text = "\n".join(open(path, errors="replace").read() for path in reports)
    assert not reports, f"sanitizer report:\n{text[:20000]}"
    assert status == 0


class SlowPanelDriver(PanelDriver):
    """The sanitized build answers slower: a click or key that arrives before the panel
    or the dialog is ready to take it is lost, so each step is repeated until it shows."""

    def open_file_dialog(self):
        for _ in range(4):
            self.program.click(self.window, *BROWSE)
            try:
                return self.program.find_window(self.dialog_title, timeout=8)
            except TimeoutError:
                continue
        raise TimeoutError("the file dialog never opened")

    def choose_file(self, path):
        dialog = self.open_file_dialog()
        for _ in range(4):
            time.sleep(1)
            self.program.click(dialog, 300, 437)  # the dialog's file-name box
            self.program.key("ctrl+a")
            self.program.type_text(path)
            time.sleep(0.5)
            self.program.key("Return")  # the first goes to the name box, the second to the dialog
            if self._gone_after_return(self.dialog_title):
                return
        raise TimeoutError("the file dialog did not take the file")

    def dismiss_info(self, box):
        self.program.focus(box)
        if not self._gone_after_return(self.info_title):
            raise TimeoutError("the message box stayed")

    def _gone_after_return(self, title):
        for _ in range(3):
            time.sleep(0.3)
            self.program.key("Return")
            try:
                self.program.find_window(title, timeout=5, gone=True)
                self.park_mouse()
                return True
            except TimeoutError:
                continue
        return False


@pytest.mark.parametrize("lang", ["en_US.UTF-8", "zh_CN.UTF-8"])
def test_start_and_close_leave_no_leak(xserver, pelloran, window_title, tmp_path, lang):
    program = Program(xserver, [pelloran], env=sanitizer_env(tmp_path, LANG=lang))
    try:
        window = program.find_window(re.escape(window_title), timeout=60)
        time.sleep(1)
        program.close(window)
        assert_clean_exit(program, tmp_path)
    finally:
        program.kill()


def launch_sim(xserver, pelloran_sim, window_title, tmp_path, **settings):
    env = sanitizer_env(tmp_path / "reports",
                        PELLORAN_SIM_DEVICE=DEVICE,
                        PELLORAN_SIM_RECEIVED=str(tmp_path / "received.bin"),
                        **{f"PELLORAN_SIM_{k.upper()}": str(v) for k, v in settings.items()})
    os.makedirs(tmp_path / "reports", exist_ok=True)
    image = tmp_path / "synth-v1.3.bin"
    image.write_bytes(make_image(DEVICE, 1, 3, SAMPLE_PAYLOAD))
    program = Program(xserver, [pelloran_sim], env=env)
    panel = SlowPanelDriver(program, window_title)
    time.sleep(1)
    panel.choose_file(str(image))
    return program, panel, image


def test_a_whole_update_leaves_no_leak(xserver, pelloran_sim, window_title, tmp_path):
    program, panel, image = launch_sim(xserver, pelloran_sim, window_title, tmp_path, packet_size=64)
    try:
        panel.click_update()
        box = panel.wait_for_info(timeout=60)

        received = tmp_path / "received.bin"
        deadline = time.time() + 10
        while time.time() < deadline and not (received.exists() and received.stat().st_size == 1500):
            time.sleep(0.1)
        assert received.read_bytes() == payload_of(image.read_bytes()), "the device holds the image"

        panel.dismiss_info(box)
        program.close_and_wait(panel.window, timeout=60)
        assert_clean_exit(program, tmp_path / "reports")
    finally:
        program.kill()


def test_closing_mid_transfer_leaves_no_leak(xserver, pelloran_sim, window_title, tmp_path):
    # 94 packets at 100 ms a reply: the window closes well inside the transfer.
    program, panel, _ = launch_sim(xserver, pelloran_sim, window_title, tmp_path, packet_size=16,
                                   reply_delay_ms=100)
    try:
        panel.click_update()
        deadline = time.time() + 20
        while time.time() < deadline and not any(l.startswith("Send Data") for l in program.stdout_lines()):
            time.sleep(0.1)
        assert any(l.startswith("Send Data") for l in program.stdout_lines()), "the transfer is under way"

        program.close(panel.window)
        assert_clean_exit(program, tmp_path / "reports")
        assert not (tmp_path / "received.bin").exists(), "the transfer did not finish"
    finally:
        program.kill()
