# SPDX-License-Identifier: GPL-3.0-or-later
"""The whole road of an update, driven as a person would: a real window, real
clicks, the framework's own file dialog, a simulated device on the far side."""

import os
import time

import pytest

from harness.firmware import DEVICE, expected_log, SAMPLE_PAYLOAD, make_image, payload_of
from harness.panel import (ACCENT, BACKGROUND, BAR_START, BROWSE, EDITOR_OUTLINE, FRAME, FRAME_COLOUR, GREY, INNER,
                           PILL, UPDATE, PanelDriver, ocr)
from harness.x11 import Program, close_to


@pytest.fixture()
def image_file(tmp_path):
    payload = SAMPLE_PAYLOAD
    path = tmp_path / "synth-v1.3.bin"
    path.write_bytes(make_image(DEVICE, 1, 3, payload))
    return path


@pytest.fixture()
def launch(xserver, pelloran_sim, window_title, tmp_path):
    started = []

    def start(device=DEVICE, faults=None, delay_ms=0, packet_size=256, lang=None, hold_ports=None):
        env = {"PELLORAN_SIM_RECEIVED": str(tmp_path / "received.bin"),
               "PELLORAN_SIM_REPLY_DELAY_MS": str(delay_ms),
               "PELLORAN_SIM_PACKET_SIZE": str(packet_size),
               "LANG": lang or "en_US.UTF-8", "LC_ALL": "", "LC_MESSAGES": ""}
        if device is not None:
            env["PELLORAN_SIM_DEVICE"] = device
        if faults:
            env["PELLORAN_SIM_FAULTS"] = faults
        if hold_ports:
            env["PELLORAN_SIM_HOLD_PORTS"] = str(hold_ports)
        program = Program(xserver, [pelloran_sim], env=env)
        started.append(program)
        chinese = lang is not None and lang.startswith("zh_CN")
        return PanelDriver(program, window_title,
                           dialog_title=r"选择固件\.\.\." if chinese else r"Select Firmware\.\.\.",
                           info_title="提示" if chinese else "Info")

    yield start
    for program in started:
        program.kill()


def save_doc_picture(panel, window, screenshots_dir, name):
    """One of the README's pictures (docs/), made here; scripts/docs-pictures.sh copies them there."""
    panel.park_mouse()
    folder = os.path.join(screenshots_dir, "docs")
    os.makedirs(folder, exist_ok=True)
    panel.program.window_picture(window).save(os.path.join(folder, name))


def assert_panel_look(panel, update_enabled):
    image = panel.image()
    assert close_to(panel.pixel(INNER, image), BACKGROUND), "inner rectangle"
    assert close_to(panel.pixel(FRAME, image), FRAME_COLOUR, tolerance=8), "frame of the background picture"
    assert close_to(panel.pixel(EDITOR_OUTLINE, image), ACCENT), "file field outline"
    assert close_to(panel.pixel(PILL, image), ACCENT if update_enabled else GREY), "Update pill"


def test_full_update_succeeds_and_the_device_holds_the_image(launch, image_file, tmp_path, screenshots_dir):
    panel = launch(delay_ms=80, packet_size=64)
    assert_panel_look(panel, update_enabled=False)
    panel.program.save_screenshot(os.path.join(screenshots_dir, "start.png"))
    save_doc_picture(panel, panel.window, screenshots_dir, "panel-start.png")

    panel.choose_file(str(image_file))
    assert "synth-v1.3.bin" in panel.editor_text()
    assert "Demo Synth 1.3" in panel.label_text()
    assert_panel_look(panel, update_enabled=True)

    panel.click_update()
    panel.park_mouse()
    # 24 packets at 80 ms a reply: the bar has started filling well before the end.
    mid = panel.wait_until_shown(lambda image: close_to(image.getpixel(BAR_START), ACCENT), "the bar filling")
    panel.program.save_screenshot(os.path.join(screenshots_dir, "mid-transfer.png"))
    save_doc_picture(panel, panel.window, screenshots_dir, "panel-mid-transfer.png")
    inner = mid.getpixel(INNER)
    assert all(c <= 16 for c in inner), f"veil darkens the inner rectangle: {inner}"

    box = panel.wait_for_info()
    panel.program.save_screenshot(os.path.join(screenshots_dir, "result.png"))
    assert "Update succeed" in panel.read_info(box, "Update succeed")
    save_doc_picture(panel, box, screenshots_dir, "panel-result.png")
    panel.dismiss_info(box)
    assert_panel_look(panel, update_enabled=True)
    assert panel.quit() == 0

    image = image_file.read_bytes()
    assert panel.program.stdout_lines() == expected_log(payload_of(image), 64)
    assert (tmp_path / "received.bin").read_bytes() == payload_of(image)


def test_invalid_file_and_cancelled_dialog(launch, image_file, tmp_path):
    panel = launch()
    broken = tmp_path / "broken.bin"
    broken.write_bytes(make_image(DEVICE, 1, 3, b"\x01\x02\x03", checksum=7))

    panel.cancel_file_dialog()
    assert panel.editor_text() == "Select Firmware"
    assert_panel_look(panel, update_enabled=False)

    panel.choose_file(str(image_file))
    before = panel.image()
    panel.cancel_file_dialog()
    assert list(panel.image().getdata()) == list(before.getdata()), "a cancelled dialog changes nothing"

    # An image of no payload would be installed as nothing: invalid like a broken one.
    empty = tmp_path / "empty.bin"
    empty.write_bytes(make_image(DEVICE, 1, 3, b""))

    for invalid in (broken, empty):
        panel.choose_file(str(image_file))
        panel.choose_file(str(invalid))
        assert panel.editor_text() == "Invalid Firmware", invalid.name
        assert panel.label_text() == ""
        assert_panel_look(panel, update_enabled=False)
    assert panel.quit() == 0


@pytest.mark.parametrize("device, faults, message", [
    (None, None, "Device not found"),
    (DEVICE, "nak:data:3:4", "Update error"),
    (DEVICE, "silent:start", "Update timeout"),
    (DEVICE, "restart:data:2", "Update error"),  # gone right after acknowledging a packet
])
def test_failures_are_reported_and_never_as_success(launch, image_file, tmp_path, device, faults, message):
    panel = launch(device=device, faults=faults, packet_size=128)
    panel.choose_file(str(image_file))
    panel.click_update()

    box = panel.wait_for_info(timeout=20)
    assert message in panel.read_info(box, message)
    panel.dismiss_info(box)
    assert close_to(panel.pixel(INNER), BACKGROUND), "overlay hidden after the result"
    assert panel.quit() == 0
    assert not (tmp_path / "received.bin").exists()


# A device that restarts right after acknowledging the end, its ports gone at once: it has
# the image. With a reply delay the program often sees the ports gone before the reply.
@pytest.mark.parametrize("delay_ms", [0, 100])
def test_a_device_that_restarts_after_acknowledging_the_end_has_succeeded(launch, image_file, tmp_path, delay_ms):
    panel = launch(faults="restart:end", delay_ms=delay_ms, packet_size=128)
    panel.choose_file(str(image_file))
    panel.click_update()

    box = panel.wait_for_info(timeout=20)
    assert "Update succeed" in panel.read_info(box, "Update succeed")
    panel.dismiss_info(box)
    assert panel.quit() == 0
    assert (tmp_path / "received.bin").read_bytes() == payload_of(image_file.read_bytes())


def test_clicks_while_the_overlay_is_up_do_nothing(launch, image_file, tmp_path):
    panel = launch(delay_ms=150, packet_size=64)
    panel.choose_file(str(image_file))
    panel.click_update()
    panel.wait_for_overlay()

    panel.program.click(panel.window, *BROWSE)
    panel.program.click(panel.window, *UPDATE)

    box = panel.wait_for_info(timeout=60)
    assert len(panel.program.windows("Info")) == 1, "one box"
    assert panel.program.windows(r"Select Firmware\.\.\.") == []
    panel.dismiss_info(box)
    assert panel.quit() == 0
    image = image_file.read_bytes()
    assert panel.program.stdout_lines() == expected_log(payload_of(image), 64), "Update ran once, each packet once"
    assert (tmp_path / "received.bin").read_bytes() == payload_of(image)


def test_keys_while_the_overlay_is_up_do_nothing(launch, tmp_path):
    payload = bytes((i * 53 + 7) & 0xFF for i in range(6000))
    path = tmp_path / "synth-keys.bin"
    path.write_bytes(make_image(DEVICE, 1, 3, payload))
    panel = launch(delay_ms=40, packet_size=64)
    panel.choose_file(str(path))

    panel.click_update()  # the Update button now holds the keyboard focus
    panel.wait_for_overlay()
    panel.program.focus(panel.window)
    # Return and space would click a focused button, Tab would move on to Browse.
    panel.program.key("Return", "space", "Return", "Tab", "Return", "Tab", "space", "Escape", "Return")
    panel.wait_for_overlay(timeout=1)  # the keys went in while the transfer ran

    box = panel.wait_for_info(timeout=90)
    assert len(panel.program.windows("Info")) == 1, "one box"
    assert "Update succeed" in panel.read_info(box, "Update succeed")
    assert panel.program.windows(r"Select Firmware\.\.\.") == []
    panel.dismiss_info(box)
    assert panel.quit() == 0
    assert panel.program.stdout_lines() == expected_log(payload, 64), "one scan pair, each packet once"
    assert (tmp_path / "received.bin").read_bytes() == payload


def test_a_dropped_file_is_chosen_and_other_drops_change_nothing(launch, image_file, tmp_path):
    panel = launch(delay_ms=100, packet_size=64)
    broken = tmp_path / "broken.bin"
    broken.write_bytes(make_image(DEVICE, 1, 3, b"\x01\x02\x03", checksum=7))

    panel.program.drop_files(panel.window, 200, 100, [str(image_file)])
    panel.wait_for_label("Demo Synth 1.3")
    assert "synth-v1.3.bin" in panel.editor_text()
    assert_panel_look(panel, update_enabled=True)

    # Refused: had one been taken, the field would say "Invalid Firmware" and Update would do nothing.
    for paths in ([str(tmp_path)], [str(broken), str(image_file)]):
        panel.program.drop_files(panel.window, 200, 100, paths)
    panel.click_update()
    panel.wait_for_overlay()
    panel.program.drop_files(panel.window, 200, 100, [str(broken)])  # while the transfer runs

    box = panel.wait_for_info(timeout=30)
    assert "Update succeed" in panel.read_info(box, "Update succeed")
    panel.dismiss_info(box)
    assert "synth-v1.3.bin" in panel.editor_text() and panel.label_text() == "Demo Synth 1.3"
    assert_panel_look(panel, update_enabled=True)
    assert panel.quit() == 0
    assert (tmp_path / "received.bin").read_bytes() == payload_of(image_file.read_bytes())


def test_chinese_interface(launch, image_file, screenshots_dir, window_title):
    panel = launch(device=None, lang="zh_CN.UTF-8")
    assert panel.program.window_name(panel.window) == window_title
    image = panel.image()
    assert "选择文件" in ocr(image.crop((275, 58, 365, 93)), "chi_sim").replace(" ", "")
    assert "选择固件" in panel.editor_text("chi_sim").replace(" ", "")

    panel.choose_file(str(image_file))
    update_caption = panel.image().crop((170, 136, 230, 160))  # enabled: dark on the accent pill, ends cut off
    assert "更新" in ocr(update_caption, "chi_sim").replace(" ", "")
    save_doc_picture(panel, panel.window, screenshots_dir, "panel-zh.png")
    panel.click_update()
    box = panel.wait_for_info()
    assert panel.program.window_name(box) == "提示"
    text = panel.read_info(box, "未找到设备", "chi_sim", crop=(120, 60, 280, 88), binarize=True)
    panel.program.save_screenshot(os.path.join(screenshots_dir, "result-zh.png"))
    save_doc_picture(panel, box, screenshots_dir, "panel-result-zh.png")
    assert "未找到设备" in text.replace(" ", "")
    panel.dismiss_info(box)
    assert panel.quit() == 0


def test_the_signed_example_shows_its_signer_and_a_bad_signature_its_reason(launch, tmp_path, screenshots_dir):
    examples = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
    image = tmp_path / "demo.bin"
    signature = tmp_path / "demo.bin.minisig"
    image.write_bytes(open(os.path.join(examples, "demo-firmware.bin"), "rb").read())
    signature.write_bytes(open(os.path.join(examples, "demo-firmware.bin.minisig"), "rb").read())
    panel = launch(device="Demo Synth")

    panel.choose_file(str(image))
    label = panel.label_text()
    assert "Demo Synth 1.2" in label and "signed by" in label, label
    panel.program.save_screenshot(os.path.join(screenshots_dir, "signed.png"))
    panel.click_update()
    box = panel.wait_for_info()
    assert "Update succeed" in panel.read_info(box, "Update succeed")
    panel.dismiss_info(box)
    assert (tmp_path / "received.bin").read_bytes() == payload_of(image.read_bytes())

    signature.write_bytes(signature.read_bytes()[:100])
    panel.choose_file(str(image))
    assert panel.editor_text() == "Invalid Firmware"
    assert "damaged or cut short" in panel.label_text()
    panel.program.save_screenshot(os.path.join(screenshots_dir, "signature-refused.png"))
    assert_panel_look(panel, update_enabled=False)
    assert panel.quit() == 0


def test_update_sends_the_bytes_it_checked_and_never_a_signature_gone_since(launch, tmp_path):
    examples = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
    image = tmp_path / "demo.bin"
    signature = tmp_path / "demo.bin.minisig"
    checked = open(os.path.join(examples, "demo-firmware.bin"), "rb").read()
    signed_by = open(os.path.join(examples, "demo-firmware.bin.minisig"), "rb").read()
    image.write_bytes(checked)
    signature.write_bytes(signed_by)
    other = tmp_path / "other.bin"
    other.write_bytes(make_image("Demo Synth", 9, 9, bytes(range(256)) * 4))  # valid, unsigned, another
    gate = tmp_path / "go"
    panel = launch(device="Demo Synth", hold_ports=gate)

    # Another image renamed over the chosen one once Update has read it: the window logs its
    # first scan after the read, and the simulated ports wait for the gate there.
    panel.choose_file(str(image))
    panel.click_update()
    deadline = time.monotonic() + 30
    while "scanAndSetMidiDevice" not in panel.program.stdout_lines():
        assert time.monotonic() < deadline, "Update never scanned"
        time.sleep(0.02)
    os.rename(other, image)
    gate.touch()
    box = panel.wait_for_info()
    assert "Update succeed" in panel.read_info(box, "Update succeed")
    panel.dismiss_info(box)
    assert (tmp_path / "received.bin").read_bytes() == payload_of(checked), "the bytes checked, not the ones put there"

    # The signature removed after the image was chosen, another image in its place: refused
    # with its own sentence, never sent as unsigned.
    image.write_bytes(checked)
    panel.choose_file(str(image))
    assert "signed by" in panel.label_text()
    (tmp_path / "received.bin").unlink()
    signature.unlink()
    image.write_bytes(make_image("Demo Synth", 9, 9, bytes(range(256)) * 4))
    panel.click_update()
    deadline = time.monotonic() + 15
    while panel.editor_text() != "Invalid Firmware":
        assert time.monotonic() < deadline, "Update was not refused"
        time.sleep(0.1)
    assert "signature was removed" in panel.label_text()
    assert panel.program.windows("Info") == [], "no result: nothing started"
    assert panel.quit() == 0
    assert not (tmp_path / "received.bin").exists()
