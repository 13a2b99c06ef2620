# SPDX-License-Identifier: GPL-3.0-or-later
"""The page in a real browser without a MIDI device: its captions in both
languages and at phone and desktop widths, the image check, picker and drop,
the MIDI permission messages, and the single file opened from disk."""

import hashlib
import os

import pytest
from fontTools.ttLib import TTFont

from harness.browser import assert_accessible
from harness.firmware import make_image
from harness.project import SOURCE_DIR

NO_MIDI_SYSTEM = "This computer offers the browser no MIDI system. Connect the device, then reload the page."
REFUSED = "MIDI access was refused. Allow MIDI devices for this page in the browser's site settings, then reload the page."
NO_WEB_MIDI = "This browser cannot talk to MIDI devices. Open this page in Chrome, Edge or Opera on a computer."
EXPLANATION = ("This page updates your device over MIDI. Your browser will ask next whether the page may use MIDI "
               "devices, System Exclusive messages included: the update needs them. The question stays open until "
               "you answer it.")

PAYLOAD = bytes((i * 7 + 1) & 0xFF for i in range(6000))
VALID = make_image("WB-2;WB-2b", 1, 3, PAYLOAD)
LANGUAGES = {"en": "en-US", "zh": "zh-CN"}
VIEWPORTS = {"phone": (375, 740), "desktop": (1024, 700)}


def in_language(language, chinese):
    return (lambda text: chinese[text]) if language == "zh" else (lambda text: text)


def page_ready(browser):
    """The core is loaded and the MIDI question has an answer on the page."""
    browser.wait_for("window.createPelloranCore && document.getElementById('midi-message').textContent !== ''")


@pytest.mark.parametrize("language", LANGUAGES)
@pytest.mark.parametrize("width", VIEWPORTS)
def test_captions_and_layout(open_browser, site, chinese, screenshots_dir, language, width):
    tr = in_language(language, chinese)
    browser = open_browser(locale=LANGUAGES[language], viewport=VIEWPORTS[width])
    browser.grant_midi(site.origin)
    browser.goto(site.url)
    page_ready(browser)
    assert browser.evaluate("document.title").startswith(tr("Firmware Update") + " ")
    assert browser.text("#browse") == tr("Browse...")
    assert browser.text("#update") == tr("Update")
    assert browser.text("#file-name") == tr("Select Firmware")
    assert browser.evaluate("document.getElementById('facts').hidden && document.getElementById('update').disabled")
    # Nothing sticks out sideways, down to a phone's width.
    assert browser.evaluate("document.documentElement.scrollWidth <= window.innerWidth")
    assert browser.evaluate("document.querySelectorAll('h1').length") == 1
    assert_accessible(browser, "no MIDI system, nothing chosen")
    browser.screenshot(os.path.join(screenshots_dir, f"web-start-{language}-{width}.png"))

    browser.choose("wb2-1.3.bin", VALID)
    browser.wait_for_text("#info", "WB-2 1.3")
    assert browser.text("#file-name") == "wb2-1.3.bin"
    browser.wait_for("document.getElementById('sha256').textContent !== ''")
    assert browser.text("#sha256") == hashlib.sha256(VALID).hexdigest()
    assert browser.text("#size") == "6,048 " + tr("bytes")
    assert browser.evaluate("document.documentElement.scrollWidth <= window.innerWidth")
    assert_accessible(browser, "image chosen")
    browser.screenshot(os.path.join(screenshots_dir, f"web-chosen-{language}-{width}.png"))

    # A long name is shown whole, not cut, in the colour of filled-in text.
    long_name = "stelvane-wb2-firmware-release-candidate-1.3-" + "x" * 60 + ".bin"
    browser.choose(long_name, VALID)
    browser.wait_for_text("#file-name", long_name)
    shown = browser.evaluate("""(() => {
        const box = document.getElementById('file-name');
        const range = document.createRange();
        range.selectNodeContents(box);
        const text = range.getBoundingClientRect(), inside = box.getBoundingClientRect();
        return {whole: text.right <= inside.right + 0.5 && text.bottom <= inside.bottom + 0.5,
                filled: getComputedStyle(box).color,
                placeholder: box.classList.contains('placeholder')};
    })()""")
    assert shown == {"whole": True, "filled": "rgb(211, 211, 211)", "placeholder": False}
    assert browser.evaluate("document.documentElement.scrollWidth <= window.innerWidth")
    browser.screenshot(os.path.join(screenshots_dir, f"web-long-name-{language}-{width}.png"))


INVALID = {
    "shorter than a header": VALID[:40],
    "wrong magic": b"FRMX" + VALID[4:],
    "checksum off by one": VALID[:14] + bytes([(VALID[14] + 1) & 0xFF]) + VALID[15:],
    "payload past the end": VALID[:-1],
    "empty file": b"",
    "empty payload": make_image("AB-1", 2, 10, b""),
}


REASONS = {
    "shorter than a header": "The file is too short to be a firmware image.",
    "wrong magic": "The file is not a firmware image.",
    "checksum off by one": "The firmware in the file is damaged: its checksum does not match.",
    "payload past the end": "The file is cut short: it holds less firmware than it announces.",
    "empty file": "The file is too short to be a firmware image.",
    "empty payload": "The file holds no firmware.",
}


@pytest.mark.parametrize("language", LANGUAGES)
def test_invalid_images_after_a_valid_one(open_browser, site, chinese, language):
    """A rejected image keeps its name and says why, in plain words."""
    tr = in_language(language, chinese)
    browser = open_browser(locale=LANGUAGES[language])
    browser.goto(site.url)
    page_ready(browser)
    colon = "：" if language == "zh" else ": "
    for case, data in INVALID.items():
        browser.choose("valid.bin", VALID)
        browser.wait_for_text("#info", "WB-2 1.3")
        browser.choose(f"bad {case}.bin", data)
        browser.wait_for_text("#file-name", f"bad {case}.bin")
        state = browser.evaluate("""({info: document.getElementById('info').textContent,
                                     facts: document.getElementById('facts').hidden,
                                     update: document.getElementById('update').disabled})""")
        reason = tr("Invalid Firmware") + colon + tr(REASONS[case])
        assert state == {"info": reason, "facts": True, "update": True}, case
    assert_accessible(browser, "invalid image")


def page_typeface_characters():
    font = TTFont(os.path.join(SOURCE_DIR, "web", "page", "NotoSansCJKsc-Light.ttf"))
    return set(font.getBestCmap())


def test_every_chinese_text_is_in_the_embedded_typeface(chinese):
    """The page's own Chinese texts draw in the page's typeface, not a system fallback."""
    carried = page_typeface_characters()
    missing = {c for text in chinese.values() for c in text if ord(c) not in carried}
    assert missing == set(), "scripts/resources/make-font-subset.py --page leaves out: " + "".join(sorted(missing))


def test_bytes_after_the_payload_and_trimmed_names_are_valid(open_browser, site):
    browser = open_browser()
    browser.goto(site.url)
    page_ready(browser)
    browser.choose("tail.bin", VALID + b"trailing bytes")
    browser.wait_for_text("#info", "WB-2 1.3")
    browser.choose("spaced.bin", make_image("  AB-1  ", 2, 10, b"\x01"))
    browser.wait_for_text("#info", "AB-1 2.10")


def test_a_drop_counts_as_a_choice_but_several_files_are_refused(open_browser, site):
    browser = open_browser()
    browser.goto(site.url)
    page_ready(browser)
    browser.drop([("dropped.bin", VALID)])
    browser.wait_for_text("#info", "WB-2 1.3")
    assert browser.text("#file-name") == "dropped.bin"
    browser.drop([("one.bin", make_image("AB-1", 1, 0, b"\x01")), ("two.bin", VALID)])
    # Refused as Browse refuses them, with the reason; a later single drop still goes through.
    browser.wait_for("document.getElementById('info').textContent.startsWith('Invalid Firmware: These files are not')")
    assert browser.text("#file-name") == "one.bin, two.bin"
    browser.drop([("again.bin", make_image("AB-1", 1, 0, b"\x01"))])
    browser.wait_for_text("#info", "AB-1 1.0")
    assert browser.text("#file-name") == "again.bin"


@pytest.mark.parametrize("language", LANGUAGES)
def test_no_midi_system(open_browser, site, chinese, screenshots_dir, language):
    """Permission given, but this machine has no sound cards: Chromium rejects at once."""
    tr = in_language(language, chinese)
    browser = open_browser(locale=LANGUAGES[language], viewport=VIEWPORTS["phone"])
    browser.grant_midi(site.origin)
    browser.goto(site.url)
    browser.wait_for_text("#midi-message", tr(NO_MIDI_SYSTEM))
    browser.choose("wb2.bin", VALID)
    browser.wait_for_text("#info", "WB-2 1.3")
    assert browser.evaluate("document.getElementById('update').disabled")
    assert_accessible(browser, "no MIDI system")
    browser.screenshot(os.path.join(screenshots_dir, f"web-no-midi-system-{language}.png"))


@pytest.mark.parametrize("language", LANGUAGES)
def test_refused_permission(open_browser, site, chinese, screenshots_dir, language):
    tr = in_language(language, chinese)
    browser = open_browser(locale=LANGUAGES[language], viewport=VIEWPORTS["phone"])
    browser.goto(site.url)
    # Unanswered, the browser's question would wait for ever: the page explains it first.
    browser.wait_for_text("#midi-message", tr(EXPLANATION))
    assert browser.text("#allow-midi") == tr("Allow MIDI access")
    assert not browser.evaluate("document.getElementById('allow-midi').hidden")
    assert_accessible(browser, "the MIDI question explained")
    browser.screenshot(os.path.join(screenshots_dir, f"web-explanation-{language}.png"))
    browser.evaluate("document.getElementById('allow-midi').focus()")
    browser.press("Enter")  # the test browser refuses what it was not given
    browser.wait_for_text("#midi-message", tr(REFUSED))
    assert browser.evaluate("document.getElementById('allow-midi').hidden")
    # The button gone, the focus is on a control that is there, not lost to the page.
    assert browser.evaluate("document.activeElement.id") == "browse"
    assert_accessible(browser, "refused")


def test_a_browser_without_web_midi(open_browser, site):
    browser = open_browser()
    browser.before_scripts("delete Navigator.prototype.requestMIDIAccess;")
    browser.goto(site.url)
    browser.wait_for_text("#midi-message", NO_WEB_MIDI)
    # The image check needs no MIDI.
    browser.choose("wb2.bin", VALID)
    browser.wait_for_text("#info", "WB-2 1.3")


def test_the_single_file_opens_from_disk(open_browser, single_file):
    browser = open_browser()
    browser.goto("file://" + single_file)
    browser.wait_for("window.createPelloranCore !== undefined")
    browser.choose("wb2.bin", VALID)
    browser.wait_for_text("#info", "WB-2 1.3")
    browser.wait_for("document.getElementById('sha256').textContent !== ''")
    assert browser.text("#sha256") == hashlib.sha256(VALID).hexdigest()


@pytest.mark.parametrize("which", ["served", "single file"])
def test_the_page_carries_the_notices_of_what_it_holds(web_build_dir, single_file, which):
    # libsodium (ISC) is compiled into the page's WebAssembly: its notice goes with every copy.
    path = os.path.join(web_build_dir, "site", "index.html") if which == "served" else single_file
    with open(path, encoding="utf-8") as page:
        html = page.read()
    assert html.startswith("<!DOCTYPE html>"), which
    head = html[:html.index("<html")]
    assert "==== libsodium, compiled into the page's WebAssembly" in head, which
    assert "Permission to use, copy, modify, and/or distribute this software" in head, which
    assert "==== Noto Sans CJK SC Light" in head, which


@pytest.mark.parametrize("locale, language", [
    ("zh-CN", "zh"), ("zh", "zh"), ("zh-SG", "zh"), ("zh-Hans-CN", "zh"),
    ("zh-TW", "en"), ("zh-HK", "en"), ("zh-MO", "en"), ("zh-Hant-TW", "en"),
])
def test_simplified_chinese_only_where_it_is_read(open_browser, site, chinese, locale, language):
    """The page has no Traditional Chinese: Taiwan's, Hong Kong's and Macao's Chinese get English."""
    tr = in_language(language, chinese)
    browser = open_browser(locale=locale)
    browser.goto(site.url)
    page_ready(browser)
    assert browser.evaluate("navigator.language") == locale
    assert browser.evaluate("document.documentElement.lang") == ("zh-CN" if language == "zh" else "en")
    assert browser.text("#browse") == tr("Browse...")
    assert browser.text("#result button") == tr("OK")
