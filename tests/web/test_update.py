# SPDX-License-Identifier: GPL-3.0-or-later
"""Whole updates from the page through Chromium's own Web MIDI, over the
operating system's MIDI emulated in user space, with the device a process of
its own on it (a user client with port "WB-2 MIDI")."""

import json
import os
import tempfile
import time

import pytest

from harness.browser import PATIENCE_MS, assert_accessible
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
        window.resultsShown.push(this.querySelector('#result-message').innerText);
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

    def plug(port_name=PORT, **options):
        device = VirtualDevice(sequencer, DEVICE, port_name=port_name, **options)
        devices.append(device)
        return device

    yield plug
    for device in devices:
        if device.process.poll() is None:
            device.stop()


@pytest.fixture()
def open_page(open_browser, site, sequencer):
    """open_page(locale=..., viewport=...): the page with MIDI granted, in a browser that
    reaches the emulated sequencer."""
    def start(**settings):
        browser = open_browser(env=sequencer.env({}), **settings)
        browser.grant_midi(site.origin)
        browser.before_scripts(COUNT_RESULTS)
        browser.goto(site.url)
        browser.wait_for("document.getElementById('midi-message').textContent !== ''")
        return browser
    return start


@pytest.fixture()
def page(open_page):
    return open_page()


def choose_and_update(page, image=IMAGE):
    page.choose("wb2.bin", image)
    page.wait_for("!document.getElementById('update').disabled")
    page.click("#update")


def wait_for_result(page, timeout_ms=PATIENCE_MS):
    page.wait_for("document.getElementById('result').open", timeout_ms)
    return page.text("#result-message .outcome")


def device_labels(page, output="output"):
    """How the page names each device of PORT: its name and its output's position as the browser lists them."""
    names = page.evaluate("""navigator.requestMIDIAccess({sysex: true}).then((access) =>
        Array.from(access.outputs.values()).filter((port) => port.state === 'connected').map((port) => port.name))""")
    return [f"{PORT} ({output} {n + 1})" for n, name in enumerate(names) if name == PORT]


def wait_until_connected(page, tr=lambda text: text, space=" "):
    """Until the page finds the device; then the browser's list is there to name it by."""
    connected = tr("Device connected:") + space
    page.wait_for(f"document.getElementById('midi-message').textContent.startsWith({json.dumps(connected)})")
    assert page.text("#midi-message") == connected + device_labels(page, tr("output"))[0]


def assert_one_result(page, expected, device=True):
    assert wait_for_result(page) == expected
    if device:
        assert page.text("#result-message .device") == "Device: " + device_labels(page)[0]
    # A second result would come with the session's next step; the device is quiet by now
    # and the timer stopped, so the page's whole state after the result is what counts.
    assert len(page.evaluate("window.resultsShown")) == 1
    assert page.evaluate("document.getElementById('overlay').hidden")
    assert_accessible(page, "result: " + expected)


def test_a_whole_update_delivers_the_payload_exactly(page, plug_device):
    received = os.path.join(tempfile.mkdtemp(prefix="pelloran-received-"), "payload.bin")
    device = plug_device(packet_size=64, received=received)
    page.wait_for_text("#midi-message", "MIDI ready.")
    assert_accessible(page, "ready")
    choose_and_update(page)
    assert_one_result(page, "Update succeed")
    device.wait_for("complete")
    with open(received, "rb") as f:
        assert f.read() == PAYLOAD


def test_a_cards_first_port_is_found_as_the_device(page, plug_device):
    """Linux lists a USB device's port as a card names it, "WB-2 MIDI 1": the page finds it
    as "WB-2 MIDI", as the window program and the command line do, and updates it. Chromium
    lists a card client's ports only with udev's data, which the stand-in has not, so the
    device is a user client with the card's port name (Web MIDI tells the page no client)."""
    received = os.path.join(tempfile.mkdtemp(prefix="pelloran-received-"), "payload.bin")
    device = plug_device(port_name=PORT + " 1", packet_size=64, received=received)
    page.choose("wb2.bin", IMAGE)
    page.wait_for(f"document.getElementById('midi-message').textContent.startsWith('Device connected: {PORT} (')")
    page.click("#update")
    assert wait_for_result(page) == "Update succeed"
    assert page.text("#result-message .device").startswith("Device: " + PORT + " (")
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
    assert_one_result(page, "Device not found", device=False)


def test_a_device_plugged_in_later_is_found(page, plug_device, screenshots_dir):
    page.choose("wb2.bin", IMAGE)
    page.wait_for_text("#midi-message", "Device not connected: " + PORT)
    device = plug_device(packet_size=64)
    wait_until_connected(page)
    page.wait_for("document.getElementById('sha256').textContent !== ''")
    assert_accessible(page, "device connected")
    page.screenshot(os.path.join(screenshots_dir, "web-device-connected-en.png"))
    device.unplug()
    page.wait_for_text("#midi-message", "Device not connected: " + PORT)
    device.plug()
    wait_until_connected(page)
    page.click("#update")
    assert_one_result(page, "Update succeed")


# A transfer slow enough to act in: small packets over a link at DIN MIDI's rate.
SLOW = {"packet_size": 16, "link": "din", "reply_delay_ms": 20}
UNDER_WAY = ("!document.getElementById('overlay').hidden"
             " && parseInt(document.getElementById('bar-text').textContent) >= 5")


UNPLUGGED = "The device was unplugged during the update. Plug it back in, then update it again."


SETTINGS = {"en": ("en-US", (1024, 700)), "zh": ("zh-CN", (375, 740))}


@pytest.mark.parametrize("language, width", [("en", "desktop"), ("zh", "phone")])
def test_a_device_unplugged_during_the_transfer_and_plugged_back(open_page, plug_device, chinese, screenshots_dir,
                                                                 language, width):
    locale, viewport = SETTINGS[language]
    tr = (lambda text: chinese[text]) if language == "zh" else (lambda text: text)
    space = "" if language == "zh" else " "  # none after a full-width colon
    page = open_page(locale=locale, viewport=viewport)
    device = plug_device(**SLOW)
    page.wait_for_text("#midi-message", tr("MIDI ready."))
    choose_and_update(page)
    page.wait_for(UNDER_WAY)
    label = device_labels(page, tr("output"))[0]
    # Announced by quarters: the device at the start, then "Updating 25%" and on.
    assert page.text("#progress-status").startswith(tr("Updating") + " ")
    assert page.text("#overlay-title") == tr("Updating") + " " + label
    assert_accessible(page, "during a transfer")
    page.screenshot(os.path.join(screenshots_dir, f"web-transfer-{language}-{width}.png"))
    unplugged = time.monotonic()
    device.unplug()
    # Ended by the port's going, with what to do, not by the time-outs' "Update error" alone.
    page.wait_for("document.getElementById('result').open")
    print(f"\nfrom unplugging to the page's result: {time.monotonic() - unplugged:.2f} s")
    assert page.text("#result-message .outcome") == tr("Update error")
    assert page.text("#result-message .device") == tr("Device:") + space + label
    assert page.text("#result-message .detail") == tr(UNPLUGGED)
    assert_accessible(page, "result: unplugged")
    page.screenshot(os.path.join(screenshots_dir, f"web-unplugged-{language}-{width}.png"))
    page.press("Enter")
    page.wait_for_text("#midi-message", tr("Device not connected:") + space + PORT)
    # Back in: found again and updated, without reloading.
    device.plug()
    wait_until_connected(page, tr, space)
    page.click("#update")
    page.wait_for("window.resultsShown.length === 2", PATIENCE_MS)
    assert page.text("#result-message .outcome") == tr("Update succeed")


def test_a_second_enter_after_the_result_starts_nothing(page, plug_device):
    plug_device(packet_size=64)
    page.wait_for_text("#midi-message", "MIDI ready.")
    page.choose("wb2.bin", IMAGE)
    page.wait_for("!document.getElementById('update').disabled")
    page.evaluate("document.getElementById('update').focus()")
    page.press("Enter")
    assert_one_result(page, "Update succeed")
    assert page.text("#result-message .next") == "To update again, press Update once more."
    # Enter closes the box; the next ones land on the heading, not on Update.
    for _ in range(3):
        page.press("Enter")
    assert page.evaluate("document.activeElement.id") == "heading"
    assert page.evaluate("window.resultsShown.length") == 1
    assert page.evaluate("document.getElementById('overlay').hidden && !document.getElementById('result').open")


@pytest.mark.parametrize("how", ["reload", "closed tab"])
def test_an_interrupted_update_is_reported_on_the_next_visit(page, site, plug_device, how):
    plug_device(**SLOW)
    page.wait_for_text("#midi-message", "MIDI ready.")
    choose_and_update(page)
    page.wait_for(UNDER_WAY)
    if how == "reload":
        page.reload_confirmed()
    else:
        page.reopen(site.url)
    page.wait_for("!document.getElementById('interrupted').hidden")
    assert page.text("#interrupted") == (
        "The last update was interrupted before it finished, so the device may hold an incomplete firmware. "
        "Update it again. (" + device_labels(page)[0] + ")")
    assert_accessible(page, "interrupted before")
    # A whole update afterwards puts the notice away.
    choose_and_update(page)
    assert wait_for_result(page, PATIENCE_MS * 2) in ("Update succeed", "Update error")
    assert page.evaluate("document.getElementById('interrupted').hidden")
    assert page.evaluate("localStorage.length") == 0


def test_during_a_transfer_drops_are_refused_and_leaving_asks_first(page, plug_device):
    plug_device(**SLOW)
    page.wait_for_text("#midi-message", "MIDI ready.")
    choose_and_update(page)
    page.wait_for(UNDER_WAY)
    page.drop([("other.bin", make_image("AB-1", 1, 0, b"\x01"))])
    # The controls under the overlay are out of reach, the keyboard's too.
    assert page.evaluate("document.getElementById('inner').inert")
    for _ in range(4):
        page.press("Tab")
        assert page.evaluate("!document.getElementById('inner').contains(document.activeElement)")
    page.wait_for("parseInt(document.getElementById('bar-text').textContent) >= 10")
    assert page.text("#file-name") == "wb2.bin"
    assert page.close_page() == ["beforeunload"]


# ---- two devices of the same image ----

def device_choices(page):
    return page.evaluate("""Array.from(document.querySelectorAll('#device-list label'),
                                       (label) => label.textContent)""")


@pytest.mark.parametrize("language, width", [("en", "desktop"), ("zh", "phone")])
def test_two_devices_are_listed_and_the_chosen_one_is_updated(open_page, plug_device, chinese, screenshots_dir,
                                                             language, width):
    locale, viewport = SETTINGS[language]
    tr = (lambda text: chinese[text]) if language == "zh" else (lambda text: text)
    colon = "" if language == "zh" else " "
    page = open_page(locale=locale, viewport=viewport)
    received = [os.path.join(tempfile.mkdtemp(prefix="pelloran-received-"), "payload.bin") for _ in range(2)]
    devices = [plug_device(packet_size=64, received=path) for path in received]
    page.choose("wb2.bin", IMAGE)
    page.wait_for_text("#midi-message", tr("%1 devices connected. Choose one, or all of them.").replace("%1", "2"))
    page.wait_for("document.querySelectorAll('#device-list input').length === 3")
    names = device_labels(page, tr("output"))
    assert device_choices(page) == names + [tr("All of them, one after another")]
    # None is taken without the owner's word.
    assert page.evaluate("document.getElementById('update').disabled")
    assert page.evaluate("document.documentElement.scrollWidth <= window.innerWidth")
    assert_accessible(page, "two devices")
    page.screenshot(os.path.join(screenshots_dir, f"web-two-devices-{language}-{width}.png"))
    page.click("#device-list label:nth-child(2) input")
    page.click("#update")
    assert wait_for_result(page) == tr("Update succeed")
    assert page.text("#result-message .device") == tr("Device:") + colon + names[1]
    devices[1].wait_for("complete")
    with open(received[1], "rb") as f:
        assert f.read() == PAYLOAD
    assert not os.path.exists(received[0]) or os.path.getsize(received[0]) == 0


def test_two_devices_one_after_another(page, plug_device):
    received = [os.path.join(tempfile.mkdtemp(prefix="pelloran-received-"), "payload.bin") for _ in range(2)]
    devices = [plug_device(packet_size=64, received=path) for path in received]
    page.choose("wb2.bin", IMAGE)
    page.wait_for("document.querySelectorAll('#device-list input').length === 3")
    page.click("#device-list label:nth-child(3) input")
    page.click("#update")
    page.wait_for("document.getElementById('result').open")
    assert page.evaluate("Array.from(document.querySelectorAll('#result-message li'), (li) => li.textContent)") == [
        f"{label}: Update succeed" for label in device_labels(page)]
    assert_accessible(page, "results of two devices")
    for device, path in zip(devices, received):
        device.wait_for("complete")
        with open(path, "rb") as f:
            assert f.read() == PAYLOAD
