# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page in Chromium on the real kernel (the guest of scripts/kernel-vm.sh
--udev, where Chromium's Web MIDI lists a card's ports): the device is a USB MIDI
gadget, which Linux lists as "<X> MIDI 1". One browser and one page a language for
every case, as an owner keeps the page open while devices come and go: Chromium under
emulation takes many seconds to start and load. Figures are printed, never held to a
time."""

import contextlib
import json
import os
import time
from dataclasses import dataclass

import pytest

from harness.browser import Browser, Site
from harness.firmware import DEVICE, SAMPLE_PAYLOAD, make_image
from harness.virtual_midi import VirtualDevice
from midi.conftest import ON_KERNEL
from web.conftest import chinese  # noqa: F401 (a fixture: English text to the page's Chinese)
from web.test_update import COUNT_RESULTS, UNPLUGGED

pytestmark = pytest.mark.skipif(not ON_KERNEL, reason="the real kernel's USB MIDI (scripts/kernel-vm.sh --udev)")

PORT = DEVICE + " MIDI"  # how every front end presents the card's "<X> MIDI 1"
# Everything in a page under emulation is slow; each wait ends when its condition holds.
PATIENCE_MS = 600_000
STREAMING = dict(clock_bpm=120, active_sensing=True)
# Under the emulated CPU, an emulated viewport makes Chromium's GPU process crash over and
# over until the browser gives up ("GPU process isn't usable"): the window's own size.
IN_THE_GUEST = dict(viewport=None)
LOCALES = {"en": "en-US", "zh": "zh-CN"}
SUCCEED, ERROR = "Update succeed", "Update error"
ALL = "all"


@dataclass(frozen=True)
class Case:
    name: str
    language: str = "en"
    units: int = 1          # identical devices plugged in, one after another
    faults: str = None      # the first unit's, as the device process takes them
    # Each update in turn: (the unit chosen, ALL for all of them, or None where there is
    # one; its outcome; its detail or None).
    updates: tuple = ((None, SUCCEED, None),)


CASES = [
    Case("found and updated exactly"),
    # Restarting to run the new firmware as soon as the end is acknowledged: its port leaves then.
    Case("a device that restarts right after acknowledging the end", faults="restart:end"),
    Case("off the bus mid-transfer, then back and updated without a reload", faults="vanish:data:5",
         updates=((None, ERROR, UNPLUGGED), (None, SUCCEED, None))),
    Case("two identical devices, all of them one after another", units=2, updates=((ALL, SUCCEED, None),)),
    Case("two identical devices, each chosen in turn", units=2,
         updates=((1, SUCCEED, None), (2, SUCCEED, None))),
    Case("found and updated exactly, in Chinese", language="zh"),
    Case("off the bus mid-transfer, then back and updated, in Chinese", language="zh", faults="vanish:data:5",
         updates=((None, ERROR, UNPLUGGED), (None, SUCCEED, None))),
    Case("two identical devices, each chosen in turn, in Chinese", language="zh", units=2,
         updates=((2, SUCCEED, None), (1, SUCCEED, None))),
]


def figure(text):
    print(f"\nfigure: {text}", flush=True)


@pytest.fixture(scope="module")
def page_in(required_env, tmp_path_factory):
    """page_in(language): the page open in that language with the image chosen. One browser
    at a time: the one of another language is closed first, so no idle page shares the ports."""
    site = Site(os.path.join(required_env("PELLORAN_WEB_BUILD_DIR", "scripts/test.sh sets it to the web build folder"),
                             "site"))
    image = make_image(DEVICE, 1, 3, SAMPLE_PAYLOAD)
    opened = {}

    def close(language):
        browser = opened.pop(language)
        try:
            assert browser.page_errors() == [], "the page threw"
        finally:
            browser.close()

    def page_in(language):
        for other in [other for other in opened if other != language]:
            close(other)
        if language not in opened:
            began = time.monotonic()
            browser = Browser(locale=LOCALES[language], timeout_ms=PATIENCE_MS, **IN_THE_GUEST)
            opened[language] = browser
            browser.grant_midi(site.origin)
            browser.before_scripts(COUNT_RESULTS)
            browser.goto(site.url)
            browser.wait_for("document.getElementById('midi-message').textContent !== ''", PATIENCE_MS)
            browser.choose("synth-v1.3.bin", image)
            browser.wait_for("document.getElementById('sha256').textContent !== ''", PATIENCE_MS)
            figure(f"Chromium {browser.version} started and the page loaded in the guest ({language}) in "
                   f"{time.monotonic() - began:.1f} s")
        return opened[language]

    try:
        yield page_in
    finally:
        try:
            for language in list(opened):
                close(language)
        finally:
            site.close()


@contextlib.contextmanager
def units(build_dir, midi_system, folder, count, faults):
    """count identical devices on one set of USB controllers, each plugged once the one before is
    listed (so their unit numbers follow that order); the first with the faults."""
    midi = midi_system(build_dir)
    plugged = []
    try:
        for number in range(count):
            plugged.append(VirtualDevice(midi, DEVICE, packet_size=64, faults=faults if number == 0 else None,
                                         received=folder / f"received-{number + 1}.bin", **STREAMING))
        yield plugged
    finally:
        for device in plugged:
            if device.process.poll() is None:
                device.stop()
        midi.close()


def dismiss_result(page):
    """The result box closed as its owner closes it."""
    if page.evaluate("document.getElementById('result').open"):
        page.press("Enter")
        page.wait_for("!document.getElementById('result').open", PATIENCE_MS)


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_the_page_on_the_kernel(page_in, chinese, build_dir, midi_system, tmp_path, case):
    tr = (lambda text: chinese[text]) if case.language == "zh" else (lambda text: text)
    space = "" if case.language == "zh" else " "  # none after a full-width colon
    page = page_in(case.language)

    def unit_label(number):
        return tr("%1 (unit %2)").replace("%1", PORT).replace("%2", str(number))

    began = time.monotonic()
    updated = set()
    with units(build_dir, midi_system, tmp_path, case.units, case.faults) as devices:
        for round_number, (chosen, outcome, detail) in enumerate(case.updates, 1):
            shown = len(page.evaluate("window.resultsShown"))
            if chosen is None:
                label = PORT
                page.wait_for_text("#midi-message", tr("Device connected:") + space + PORT, PATIENCE_MS)
            else:
                label = unit_label(chosen) if chosen != ALL else None
                page.wait_for(f"document.querySelectorAll('#device-list input').length === {case.units + 1}",
                              PATIENCE_MS)
                if round_number == 1:  # none of them taken without the owner's word
                    # Counted, or, where the unit chosen in the case before has left, asked for again.
                    asked = [tr("%1 devices connected. Choose one, or all of them.").replace("%1", str(case.units)),
                             tr("The device you chose was unplugged. Choose the device to update again.")]
                    page.wait_for(f"{json.dumps(asked)}.includes(document.getElementById('midi-message').textContent)",
                                  PATIENCE_MS)
                    assert page.evaluate("document.getElementById('update').disabled")
                page.click(f"#device-list label:nth-child({case.units + 1 if chosen == ALL else chosen}) input")
                if label is not None:
                    page.wait_for_text("#midi-message", tr("Device connected:") + space + label, PATIENCE_MS)
            page.wait_for("!document.getElementById('update').disabled", PATIENCE_MS)
            pressed = time.monotonic()
            page.click("#update")
            page.wait_for(f"window.resultsShown.length > {shown} && document.getElementById('result').open",
                          PATIENCE_MS)
            resulted = time.monotonic()
            seconds = resulted - pressed
            if chosen == ALL:
                # One result box: each unit, in turn, with its own outcome.
                said = page.evaluate("Array.from(document.querySelectorAll('#result-message li'), (li) => li.textContent)")
                assert said == [f"{unit_label(n)}: {tr(outcome)}" for n in range(1, case.units + 1)], said
                dismiss_result(page)
                for device in devices:
                    device.wait_for("complete", timeout=60)
                    assert device.received.read_bytes() == SAMPLE_PAYLOAD
                updated.update(devices)
                figure(f"{case.name}: {case.units} units took {seconds:.1f} s from the press to the result")
                continue
            result = (page.text("#result-message .outcome"), page.text("#result-message .device"))
            assert result == (tr(outcome), tr("Device:") + space + label), page.text("#result-message")
            device = devices[(chosen or 1) - 1]
            if detail is not None:
                assert page.text("#result-message .detail") == tr(detail)
            if detail == UNPLUGGED:
                device.wait_unplugged(timeout=60)
                figure(f"{case.name}: the result {resulted - device.arrivals('unplugged')[-1]:+.2f} s from the "
                       f"device process's word that it is off the bus")
                dismiss_result(page)
                page.wait_for_text("#midi-message", tr("Device not connected:") + space + PORT, PATIENCE_MS)
                device.plug()
                continue
            dismiss_result(page)
            device.wait_for("complete", timeout=60)
            if case.faults and case.faults.startswith("restart"):
                device.wait_unplugged(timeout=60)
            # Exactly what was checked, to the unit chosen alone.
            assert device.received.read_bytes() == SAMPLE_PAYLOAD
            updated.add(device)
            untouched = [d for d in devices if d not in updated]
            assert not any(d.received.exists() for d in untouched), "a unit not chosen was updated"
            figure(f"{case.name}: update {round_number} took {seconds:.1f} s from the press to the result")
    # The browser outlived every card that left the bus.
    assert page.evaluate("1 + 1") == 2
    figure(f"{case.name}: {time.monotonic() - began:.1f} s")
