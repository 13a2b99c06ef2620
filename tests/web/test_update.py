# SPDX-License-Identifier: GPL-3.0-or-later
"""Whole updates from the page through Chromium's own Web MIDI, over the
operating system's MIDI emulated in user space, with the device a process of
its own on it (a user client with port "WB-2 MIDI")."""

import os
import tempfile

import pytest

from harness.browser import PATIENCE_MS
from harness.firmware import make_image
from harness.virtual_midi import VirtualDevice, VirtualSequencer

DEVICE = "WB-2"
PORT = DEVICE + " MIDI"
PAYLOAD = bytes((i * 13 + 5) & 0xFF for i in range(3000))
IMAGE = make_image(DEVICE, 1, 3, PAYLOAD)

# Counts the result boxes the page opens, to tell one result from two.
COUNT_RESULTS = """
    window.resultsShown = [];
    const showModal = HTMLDialogElement.prototype.showModal;
    HTMLDialogElement.prototype.showModal = function () {
        window.resultsShown.push(this.querySelector('p').textContent);
        return showModal.call(this);
    };
"""


@pytest.fixture()
def sequencer(build_dir):
    midi = VirtualSequencer(build_dir)
    yield midi
    midi.close()


@pytest.fixture()
def plug_device(sequencer):
    devices = []

    def plug(**options):
        device = VirtualDevice(sequencer, DEVICE, port_name=PORT, **options)
        devices.append(device)
        return device

    yield plug
    for device in devices:
        if device.process.poll() is None:
            device.stop()


@pytest.fixture()
def page(open_browser, site, sequencer):
    """The page with MIDI granted, in a browser that reaches the emulated sequencer."""
    browser = open_browser(env=sequencer.env({}))
    browser.grant_midi(site.origin)
    browser.before_scripts(COUNT_RESULTS)
    browser.goto(site.url)
    browser.wait_for("document.getElementById('midi-message').textContent !== ''")
    return browser


def choose_and_update(page, image=IMAGE):
    page.choose("wb2.bin", image)
    page.wait_for("!document.getElementById('update').disabled")
    page.click("#update")


def wait_for_result(page, timeout_ms=PATIENCE_MS):
    page.wait_for("document.getElementById('result').open", timeout_ms)
    return page.text("#result-message")


def assert_one_result(page, expected):
    assert wait_for_result(page) == expected
    # A second result would come with the session's next step; the device is quiet by now
    # and the timer stopped, so the page's whole state after the result is what counts.
    assert page.evaluate("window.resultsShown") == [expected]
    assert page.evaluate("document.getElementById('overlay').hidden")


def test_a_whole_update_delivers_the_payload_exactly(page, plug_device):
    received = os.path.join(tempfile.mkdtemp(prefix="pelloran-received-"), "payload.bin")
    device = plug_device(packet_size=64, received=received)
    page.wait_for_text("#midi-message", "MIDI ready.")
    choose_and_update(page)
    assert_one_result(page, "Update succeed")
    device.wait_for("complete")
    with open(received, "rb") as f:
        assert f.read() == PAYLOAD


@pytest.mark.parametrize("faults, expected", [
    ("nak:data:2:4", "Update error"),   # a packet refused until its retries are spent
    ("silent:start", "Update timeout"),  # the start message never answered: the 5 s time-out
])
def test_a_device_fault_ends_in_its_result(page, plug_device, faults, expected):
    plug_device(packet_size=64, faults=faults)
    page.wait_for_text("#midi-message", "MIDI ready.")
    choose_and_update(page)
    assert_one_result(page, expected)


def test_no_device(page):
    page.choose("wb2.bin", IMAGE)
    page.wait_for_text("#midi-message", "Device not connected: " + PORT)
    page.click("#update")
    assert_one_result(page, "Device not found")


def test_a_device_plugged_in_later_is_found(page, plug_device, screenshots_dir):
    page.choose("wb2.bin", IMAGE)
    page.wait_for_text("#midi-message", "Device not connected: " + PORT)
    device = plug_device(packet_size=64)
    page.wait_for_text("#midi-message", "Device connected: " + PORT)
    page.wait_for("document.getElementById('sha256').textContent !== ''")
    page.screenshot(os.path.join(screenshots_dir, "web-device-connected-en.png"))
    device.unplug()
    page.wait_for_text("#midi-message", "Device not connected: " + PORT)
    device.plug()
    page.wait_for_text("#midi-message", "Device connected: " + PORT)
    page.click("#update")
    assert_one_result(page, "Update succeed")


# A transfer slow enough to act in: small packets over a link at DIN MIDI's rate.
SLOW = {"packet_size": 16, "link": "din", "reply_delay_ms": 20}
UNDER_WAY = ("!document.getElementById('overlay').hidden"
             " && parseInt(document.getElementById('bar-text').textContent) >= 5")


def test_a_device_unplugged_during_the_transfer(page, plug_device, screenshots_dir):
    device = plug_device(**SLOW)
    page.wait_for_text("#midi-message", "MIDI ready.")
    choose_and_update(page)
    page.wait_for(UNDER_WAY)
    page.screenshot(os.path.join(screenshots_dir, "web-transfer-en.png"))
    device.unplug()
    page.wait_for_text("#midi-message", "Device not connected: " + PORT)
    # Retries and time-outs run their course: 4 x 5 s at most before the result.
    assert_one_result(page, "Update error")


def test_during_a_transfer_drops_are_refused_and_leaving_asks_first(page, plug_device):
    plug_device(**SLOW)
    page.wait_for_text("#midi-message", "MIDI ready.")
    choose_and_update(page)
    page.wait_for(UNDER_WAY)
    page.drop([("other.bin", make_image("AB-1", 1, 0, b"\x01"))])
    page.wait_for("parseInt(document.getElementById('bar-text').textContent) >= 10")
    assert page.text("#file-name") == "wb2.bin"
    assert page.close_page() == ["beforeunload"]
