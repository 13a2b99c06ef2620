# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page in Chromium on the real kernel (the guest of scripts/kernel-vm.sh
--udev, where Chromium's Web MIDI lists a card's ports): the device is a USB MIDI
gadget, which Linux lists as "<X> MIDI 1". One browser and one page for every case,
as an owner keeps the page open while devices come and go: Chromium under emulation
takes minutes to start and load. Figures are printed, never held to a time."""

import os
import time

import pytest

from harness.browser import Browser, Site
from harness.firmware import DEVICE
from midi.conftest import ON_KERNEL
from web.test_update import COUNT_RESULTS, UNPLUGGED

pytestmark = pytest.mark.skipif(not ON_KERNEL, reason="the real kernel's USB MIDI (scripts/kernel-vm.sh --udev)")

PORT = DEVICE + " MIDI"  # how every front end presents the card's "<X> MIDI 1"
# Everything in a page under emulation is slow; each wait ends when its condition holds.
PATIENCE_MS = 600_000
STREAMING = dict(clock_bpm=120, active_sensing=True)
# Under the emulated CPU, an emulated viewport makes Chromium's GPU process crash over and
# over until the browser gives up ("GPU process isn't usable"): the window's own size.
IN_THE_GUEST = dict(viewport=None)


def figure(text):
    print(f"\nfigure: {text}", flush=True)


@pytest.fixture(scope="module")
def page(required_env, image):
    site = Site(os.path.join(required_env("PELLORAN_WEB_BUILD_DIR", "scripts/test.sh sets it to the web build folder"),
                             "site"))
    began = time.monotonic()
    browser = Browser(timeout_ms=PATIENCE_MS, **IN_THE_GUEST)
    try:
        browser.grant_midi(site.origin)
        browser.before_scripts(COUNT_RESULTS)
        browser.goto(site.url)
        browser.wait_for("document.getElementById('midi-message').textContent !== ''", PATIENCE_MS)
        browser.choose("synth-v1.3.bin", image.read_bytes())
        browser.wait_for("document.getElementById('sha256').textContent !== ''", PATIENCE_MS)
        figure(f"Chromium {browser.version} started and the page loaded in the guest in "
               f"{time.monotonic() - began:.1f} s")
        yield browser
        assert browser.page_errors() == [], "the page threw"
    finally:
        browser.close()
        site.close()


@pytest.fixture(scope="module")
def image(tmp_path_factory):
    from harness.firmware import SAMPLE_PAYLOAD, make_image
    path = tmp_path_factory.mktemp("page") / "synth-v1.3.bin"
    path.write_bytes(make_image(DEVICE, 1, 3, SAMPLE_PAYLOAD))
    return path


def results(page):
    return len(page.evaluate("window.resultsShown"))


def dismiss_result(page):
    """The result box closed as its owner closes it, and the device's absence seen."""
    if page.evaluate("document.getElementById('result').open"):
        page.press("Enter")
        page.wait_for("!document.getElementById('result').open", PATIENCE_MS)


def update(page):
    """Update pressed once the device is found; the result's outcome and device, and the seconds
    from the press to the result."""
    shown = results(page)
    page.wait_for_text("#midi-message", "Device connected: " + PORT, PATIENCE_MS)
    page.wait_for("!document.getElementById('update').disabled", PATIENCE_MS)
    began = time.monotonic()
    page.click("#update")
    page.wait_for(f"window.resultsShown.length > {shown} && document.getElementById('result').open", PATIENCE_MS)
    return page.text("#result-message .outcome"), page.text("#result-message .device"), time.monotonic() - began


def test_the_page_finds_the_usb_device_and_updates_it_exactly(page, build_dir, plugged, payload, tmp_path):
    received = tmp_path / "received.bin"
    with plugged(build_dir, DEVICE, packet_size=64, received=received, **STREAMING) as (midi, device):
        began = time.monotonic()
        outcome, named, seconds = update(page)
        assert (outcome, named) == ("Update succeed", "Device: " + PORT), page.text("#result-message")
        device.wait_for("complete", timeout=60)
        stats = device.stop()
    dismiss_result(page)

    assert received.read_bytes() == payload
    assert stats["handshakes"] == 1, stats
    figure(f"the page on the kernel: found and updated in {time.monotonic() - began:.1f} s "
           f"(the transfer and its result {seconds:.1f} s)")


def test_the_page_says_succeed_when_the_device_restarts_after_the_end(page, build_dir, plugged, payload, tmp_path):
    received = tmp_path / "received.bin"
    with plugged(build_dir, DEVICE, packet_size=64, faults="restart:end", received=received,
                 **STREAMING) as (midi, device):
        outcome, named, seconds = update(page)
        ended = time.monotonic()
        device.wait_unplugged(timeout=60)
        pulled = device.arrivals("unplugged")[-1]
    dismiss_result(page)

    assert (outcome, named) == ("Update succeed", "Device: " + PORT)
    assert received.read_bytes() == payload
    figure(f"the page, a device restarting after the end: result {ended - pulled:+.2f} s from the device "
           f"process's word that it is off the bus (update {seconds:.1f} s)")


def test_the_page_ends_at_once_when_the_device_leaves_and_finds_it_again(page, build_dir, plugged, payload, tmp_path):
    received = tmp_path / "received.bin"
    with plugged(build_dir, DEVICE, packet_size=64, faults="vanish:data:5", received=received,
                 **STREAMING) as (midi, device):
        outcome, named, _ = update(page)
        ended = time.monotonic()
        device.wait_unplugged(timeout=60)
        pulled = device.arrivals("unplugged")[-1]
        detail = page.text("#result-message .detail")
        dismiss_result(page)
        page.wait_for_text("#midi-message", "Device not connected: " + PORT, PATIENCE_MS)
        device.plug()
        again, _, seconds = update(page)
        device.wait_for("complete", timeout=60)
    dismiss_result(page)

    assert (outcome, named, detail) == ("Update error", "Device: " + PORT, UNPLUGGED)
    assert again == "Update succeed"
    assert received.read_bytes() == payload
    figure(f"the page, the device off the bus mid-transfer: result {ended - pulled:+.2f} s from the device "
           f"process's word that it is off the bus; found again and updated in {seconds:.1f} s")
