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

# Counts the result boxes the page opens, to tell one result from two, and records what
# the page's live region says, in order.
COUNT_RESULTS = """
    window.announced = [];
    document.addEventListener("DOMContentLoaded", () => {
        const region = document.getElementById("announcer");
        new MutationObserver(() => window.announced.push(region.textContent))
            .observe(region, {childList: true, characterData: true, subtree: true});
    });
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
    def start(scripts=(), **settings):
        browser = open_browser(env=sequencer.env({}), **settings)
        browser.grant_midi(site.origin)
        for script in (COUNT_RESULTS, *scripts):
            browser.before_scripts(script)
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


def times_said(page, text):
    """How often the page's live region has said text, alone or with others of the same moment."""
    return sum(said.count(text) for said in page.evaluate("window.announced"))


def unit(number, tr=lambda text: text):
    """How the page names unit `number` of PORT where there may be several."""
    return tr("%1 (unit %2)").replace("%1", PORT).replace("%2", str(number))


def wait_until_connected(page, tr=lambda text: text, space=" ", label=PORT):
    page.wait_for_text("#midi-message", tr("Device connected:") + space + label)


def assert_one_result(page, expected, device=True):
    assert wait_for_result(page) == expected
    if device:
        assert page.text("#result-message .device") == "Device: " + PORT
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
    assert times_said(page, "MIDI ready.") == 1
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
    wait_until_connected(page)
    page.click("#update")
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
    label = PORT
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
    page.wait_for("document.activeElement.id === 'browse'")
    # Back in: found again and updated, without reloading.
    device.plug()
    wait_until_connected(page, tr, space)
    page.click("#update")
    page.wait_for("window.resultsShown.length === 2", PATIENCE_MS)
    assert page.text("#result-message .outcome") == tr("Update succeed")


# The device's last reply and the news that its port left, in the order a test asks for:
# once the page has sent the message window.lastWordAfter names ([operation byte], or
# [operation byte, packet index byte]), "news first" holds the device's replies until the
# port's disconnection has been handed to the page, "reply first" holds that news until
# a reply has been (news after it is not held). Chromium may hand them over in either order.
LAST_WORD_ORDER = """
    (() => {
        let after = false, replied = false;
        const heldReplies = [], heldNews = [];
        const release = (held) => setTimeout(() => held.splice(0).forEach((deliver) => deliver()), 0);
        const send = MIDIOutput.prototype.send;
        MIDIOutput.prototype.send = function (data, timestamp) {
            const [operation, index] = window.lastWordAfter || [];
            if (data[0] === 0xf0 && data[3] === operation && (index === undefined || data[4] === index)) after = true;
            return send.call(this, data, timestamp);
        };
        const handler = Object.getOwnPropertyDescriptor(MIDIInput.prototype, "onmidimessage");
        Object.defineProperty(MIDIInput.prototype, "onmidimessage", {
            configurable: true,
            get() { return handler.get.call(this); },
            set(listen) {
                handler.set.call(this, listen && function (event) {
                    const deliver = () => {
                        listen.call(this, event);
                        replied = after;
                        if (window.lastWordOrder === "reply first") release(heldNews);
                    };
                    if (after && window.lastWordOrder === "news first") heldReplies.push(deliver);
                    else deliver();
                });
            },
        });
        const add = EventTarget.prototype.addEventListener;
        MIDIAccess.prototype.addEventListener = function (type, listen, options) {
            if (type !== "statechange") return add.call(this, type, listen, options);
            return add.call(this, type, function (event) {
                const gone = event.port.state === "disconnected";
                const deliver = () => {
                    listen.call(this, event);
                    if (gone && window.lastWordOrder === "news first") release(heldReplies);
                };
                if (after && !replied && gone && window.lastWordOrder === "reply first") heldNews.push(deliver);
                else deliver();
            }, options);
        };
    })();
"""


# A device that restarts right after its last reply, its port gone at once: that reply
# decides, whichever of the two the page hears first.
@pytest.mark.parametrize("faults, after, order, expected", [
    ("restart:end", [0x05], None, "Update succeed"),
    ("restart:end", [0x05], "news first", "Update succeed"),
    ("restart:end", [0x05], "reply first", "Update succeed"),
    ("restart:data:2", [0x04, 2], "news first", "Update error"),
    ("restart:data:2", [0x04, 2], "reply first", "Update error"),
    ("restart:handshake", [0x01], "news first", "Update error"),
])
def test_a_device_that_restarts_after_its_last_reply_is_judged_by_that_reply(open_page, plug_device, faults, after,
                                                                            order, expected):
    page = open_page(scripts=[LAST_WORD_ORDER])
    page.evaluate(f"window.lastWordAfter = {json.dumps(after)}; window.lastWordOrder = {json.dumps(order)}")
    received = os.path.join(tempfile.mkdtemp(prefix="pelloran-received-"), "payload.bin")
    device = plug_device(packet_size=64, faults=faults, received=received)
    page.wait_for_text("#midi-message", "MIDI ready.")
    page.choose("wb2.bin", IMAGE)
    page.wait_for("!document.getElementById('update').disabled")
    page.click("#update")
    assert wait_for_result(page) == expected
    assert page.text("#result-message .device") == "Device: " + PORT
    assert len(page.evaluate("window.resultsShown")) == 1
    device.wait_unplugged()
    if expected == "Update succeed":
        with open(received, "rb") as f:
            assert f.read() == PAYLOAD
        assert page.evaluate("document.querySelector('#result-message .detail')") is None
    else:
        assert page.text("#result-message .detail") == UNPLUGGED
        assert not os.path.exists(received) or os.path.getsize(received) == 0


def test_a_second_enter_after_the_result_starts_nothing(page, plug_device):
    plug_device(packet_size=64)
    page.wait_for_text("#midi-message", "MIDI ready.")
    page.choose("wb2.bin", IMAGE)
    page.wait_for("!document.getElementById('update').disabled")
    page.evaluate("document.getElementById('update').focus()")
    page.press("Enter")
    assert_one_result(page, "Update succeed")
    assert page.text("#result-message .next") == "To update again, press Update once more."
    # Enter closes the box; the focus goes to Browse, where the next ones start no update.
    page.press("Enter")
    page.wait_for("document.activeElement.id === 'browse'")
    page.press("Enter")
    page.press("Escape")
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
        f"The last update of {PORT} was interrupted before it finished, so the device may hold an incomplete "
        "firmware. Update it again.")
    assert times_said(page, page.text("#interrupted")) == 1
    assert_accessible(page, "interrupted before")
    # A whole update afterwards puts the notice away.
    choose_and_update(page)
    assert wait_for_result(page, PATIENCE_MS * 2) in ("Update succeed", "Update error")
    assert page.evaluate("document.getElementById('interrupted').hidden")
    assert page.evaluate("localStorage.length") == 0


def test_the_interrupted_notice_stays_until_that_unit_is_updated(page, plug_device):
    plug_device(**SLOW)  # unit 1, slow enough to reload in
    plug_device(packet_size=64)
    page.choose("wb2.bin", IMAGE)
    page.wait_for("document.querySelectorAll('#device-list input').length === 3")
    page.click("#device-list label:nth-child(1) input")
    page.click("#update")
    page.wait_for(UNDER_WAY)
    page.reload_confirmed()
    page.wait_for("!document.getElementById('interrupted').hidden")
    notice = page.text("#interrupted")
    assert notice.startswith(f"The last update of {unit(1)} was interrupted")
    # A whole update of the other unit leaves the notice: it speaks of unit 1.
    page.choose("wb2.bin", IMAGE)
    page.wait_for("document.querySelectorAll('#device-list input').length === 3")
    page.click("#device-list label:nth-child(2) input")
    page.click("#update")
    assert wait_for_result(page) == "Update succeed"
    page.press("Enter")
    assert page.text("#interrupted") == notice
    # Unit 1's own result puts it away.
    page.click("#device-list label:nth-child(1) input")
    page.click("#update")
    assert wait_for_result(page, PATIENCE_MS * 2) == "Update succeed"
    page.wait_for("document.getElementById('interrupted').hidden")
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


def received_paths(count):
    return [os.path.join(tempfile.mkdtemp(prefix="pelloran-received-"), "payload.bin") for _ in range(count)]


def assert_received(path, payload=PAYLOAD):
    with open(path, "rb") as f:
        assert f.read() == payload


def assert_received_nothing(path):
    assert not os.path.exists(path) or os.path.getsize(path) == 0


def two_devices_listed(page, plug_device, wait=True):
    """Two identical devices, each keeping what it received, and the image chosen."""
    received = received_paths(2)
    devices = [plug_device(packet_size=64, received=path) for path in received]
    page.choose("wb2.bin", IMAGE)
    if wait:
        page.wait_for("document.querySelectorAll('#device-list input').length === 3")
    return devices, received


@pytest.mark.parametrize("language, width", [("en", "desktop"), ("zh", "phone")])
def test_two_devices_are_listed_and_the_chosen_one_is_updated(open_page, plug_device, chinese, screenshots_dir,
                                                             language, width):
    locale, viewport = SETTINGS[language]
    tr = (lambda text: chinese[text]) if language == "zh" else (lambda text: text)
    colon = "" if language == "zh" else " "
    page = open_page(locale=locale, viewport=viewport)
    devices, received = two_devices_listed(page, plug_device, wait=False)
    page.wait_for_text("#midi-message", tr("%1 devices connected. Choose one, or all of them.").replace("%1", "2"))
    page.wait_for("document.querySelectorAll('#device-list input').length === 3")
    # Numbered among the image's units alone (Midi Through is no unit), with how to tell them apart.
    names = [unit(1, tr), unit(2, tr)]
    assert device_choices(page) == names + [tr("All of them, one after another")]
    assert page.text("#device-hint") == tr("Units are numbered in the order they were plugged in.")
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
    assert_received(received[1])
    assert_received_nothing(received[0])
    # After the result, the focus is back on the choice, on the unit updated.
    page.press("Enter")
    page.wait_for("document.activeElement.name === 'device'")
    assert page.evaluate("document.activeElement.checked")


def test_two_devices_one_after_another(page, plug_device):
    devices, received = two_devices_listed(page, plug_device)
    page.click("#device-list label:nth-child(3) input")
    page.click("#update")
    page.wait_for("document.getElementById('result').open")
    assert page.evaluate("Array.from(document.querySelectorAll('#result-message li'), (li) => li.textContent)") == [
        f"{unit(n)}: Update succeed" for n in (1, 2)]
    assert_accessible(page, "results of two devices")
    # Each device's progress was announced with its name and which of the two it is.
    announced = page.evaluate("window.announced")
    assert times_said(page, f"Updating {unit(2)}, device 2 of 2") == 1
    assert any(text.startswith(f"{unit(1)}, device 1 of 2: ") for text in announced), announced
    assert not any(": 0%" in text for text in announced), announced  # the start is the device's name
    assert all(a != b for a, b in zip(announced, announced[1:])), announced
    for device, path in zip(devices, received):
        device.wait_for("complete")
        assert_received(path)


def test_the_chosen_unit_unplugged_is_not_swapped_for_another(page, plug_device):
    devices, received = two_devices_listed(page, plug_device)
    page.click("#device-list label:nth-child(2) input")
    page.wait_for_text("#midi-message", "Device connected: " + unit(2))
    assert page.evaluate("document.activeElement.value") != "all"
    devices[1].unplug()
    # The other unit keeps its number, and is not taken for the one chosen.
    lost = "The device you chose was unplugged. Choose the device to update again."
    page.wait_for_text("#midi-message", lost)
    assert device_choices(page) == [unit(1)]
    assert page.evaluate("document.querySelector('#device-list input').checked") is False
    assert page.evaluate("document.getElementById('update').disabled")
    # The focus stays on the choice, on what is left of it.
    assert page.evaluate("document.activeElement.name") == "device"
    assert times_said(page, lost) == 1
    assert_accessible(page, "the chosen unit unplugged")
    # Plugged back in, it is a unit to choose again, not chosen for the owner.
    devices[1].plug()
    page.wait_for("document.querySelectorAll('#device-list input').length === 3")
    assert page.evaluate("document.getElementById('update').disabled")
    page.click("#device-list label:nth-child(1) input")
    page.click("#update")
    assert wait_for_result(page) == "Update succeed"
    assert page.text("#result-message .device") == "Device: " + unit(1)
    devices[0].wait_for("complete")
    assert_received(received[0])
    assert_received_nothing(received[1])


# ---- two tabs of one browser ----

BUSY = f"{PORT} is busy with an update in another tab."


def test_a_second_tab_offers_no_update_of_a_device_being_updated(page, site, plug_device):
    received = received_paths(1)[0]
    device = plug_device(received=received, **SLOW)
    page.wait_for_text("#midi-message", "MIDI ready.")
    choose_and_update(page)
    page.wait_for(UNDER_WAY)
    page.open_tab(site.url)
    page.choose("wb2.bin", IMAGE)
    page.wait_for_text("#midi-message", BUSY)
    # No Update, no interrupted notice: the update is under way, not cut off.
    assert page.evaluate("document.getElementById('update').disabled")
    assert page.evaluate("document.getElementById('interrupted').hidden")
    assert times_said(page, BUSY) == 1
    assert_accessible(page, "busy in another tab")
    # The first tab's update ends with its result; the second finds the device free.
    page.use_tab(0)
    assert wait_for_result(page, PATIENCE_MS * 2) == "Update succeed"
    page.use_tab(1)
    wait_until_connected(page)
    assert page.evaluate("!document.getElementById('update').disabled && document.getElementById('interrupted').hidden")
    # One update reached the device, whole: the second tab sent it nothing.
    device.wait_for("complete")
    assert_received(received)


# Holds the device's lock from outside the page's own code, as another tab would hold it
# before this one has heard of it.
HOLD_THE_DEVICE = f"""(async () => {{
    const access = await navigator.requestMIDIAccess({{sysex: true}});
    const output = Array.from(access.outputs.values()).find((port) => port.name === {json.dumps(PORT)});
    await new Promise((held) => navigator.locks.request("pelloran.update " + output.id, () => {{
        held();
        return new Promise(() => {{}});
    }}));
}})()"""


def test_an_update_of_a_device_held_elsewhere_sends_it_nothing(page, plug_device):
    received = received_paths(1)[0]
    device = plug_device(packet_size=64, received=received)
    page.choose("wb2.bin", IMAGE)
    wait_until_connected(page)
    page.evaluate(HOLD_THE_DEVICE)
    page.click("#update")
    assert wait_for_result(page) == "Update error"
    assert page.text("#result-message .detail") == BUSY
    # Afterwards the page knows: no Update for it.
    page.press("Enter")
    page.wait_for_text("#midi-message", BUSY)
    assert page.evaluate("document.getElementById('update').disabled")
    assert device.stop()["handshakes"] == 0
    assert_received_nothing(received)


def test_a_tab_closed_during_its_update_leaves_the_notice_in_the_other(page, site, plug_device):
    plug_device(**SLOW)
    page.wait_for_text("#midi-message", "MIDI ready.")
    page.open_tab(site.url)
    page.choose("wb2.bin", IMAGE)
    wait_until_connected(page)
    page.use_tab(0)
    choose_and_update(page)
    page.wait_for(UNDER_WAY)
    page.use_tab(1)
    page.wait_for_text("#midi-message", BUSY)
    page.use_tab(0)
    page.close_tab()
    # The update ended without a result: the other tab says so, and the device is free.
    page.use_tab(1)
    page.wait_for("!document.getElementById('interrupted').hidden")
    assert page.text("#interrupted").startswith(f"The last update of {PORT} was interrupted")
    wait_until_connected(page)
    assert not page.evaluate("document.getElementById('update').disabled")
