# SPDX-License-Identifier: GPL-3.0-or-later
"""How the page looks in each state, in both languages at a small phone's, a phone's and a
desktop's width: pictures for the eye (build/screenshots/web-looks-*), and what a picture
would show wrong held by checks: nothing sideways, an opaque overlay, refusals in a colour
of their own, no Chinese word broken across lines, the SHA-256 in even lines, and axe-core
finding nothing."""

import os

import pytest

from harness.browser import assert_accessible
from harness.virtual_midi import VirtualDevice
from harness.project import SOURCE_DIR
from web.test_update import COUNT_RESULTS, SLOW, UNDER_WAY, sequencer  # noqa: F401 (a fixture)

EXAMPLES = os.path.join(SOURCE_DIR, "examples")
with open(os.path.join(EXAMPLES, "demo-firmware.bin"), "rb") as f:
    IMAGE = f.read()
with open(os.path.join(EXAMPLES, "demo-firmware.bin.minisig"), "rb") as f:
    SIGNATURE = f.read()
WIDTHS = {"320": (320, 640), "390": (390, 844), "1280": (1280, 800)}
LOCALES = {"en": "en-US", "zh": "zh-CN"}

# Every text node the page lays out word by word (Chinese words are nodes of their own),
# that spreads over more than one line: a word broken inside.
BROKEN_WORDS = """(() => {
    const broken = [];
    for (const element of document.querySelectorAll('#inner *, #overlay *, #result *')) {
        if (element.offsetParent === null) continue;
        for (const node of element.childNodes) {
            if (node.nodeType !== Node.TEXT_NODE || !/[\\u3400-\\u9fff]/.test(node.data)) continue;
            const range = document.createRange();
            range.selectNodeContents(node);
            const tops = new Set(Array.from(range.getClientRects(), (rect) => Math.round(rect.top)));
            if (tops.size > 1) broken.push(node.data);
        }
    }
    return broken;
})()"""

# The SHA-256's groups of eight on each of its lines.
SHA_LINES = """(() => {
    const lines = new Map();
    for (const node of document.getElementById('sha256').childNodes) {
        if (node.nodeType !== Node.TEXT_NODE) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const top = Math.round(range.getBoundingClientRect().top);
        lines.set(top, (lines.get(top) || 0) + 1);
    }
    return Array.from(lines.values());
})()"""

COLOURS = """(() => {
    const colour = (selector) => getComputedStyle(document.querySelector(selector)).color;
    const fileName = getComputedStyle(document.getElementById('file-name'));
    return {problem: colour('.problem, .unsigned'), accent: colour('#browse'),
            fileNameBorder: fileName.borderTopWidth + ' ' + fileName.borderBottomWidth};
})()"""


def top(page, selector):
    return page.evaluate(f"document.querySelector('{selector}').getBoundingClientRect().top")


def look(page, state, language, width, screenshots_dir):
    """The checks every state passes, and its picture."""
    assert page.evaluate("document.documentElement.scrollWidth <= window.innerWidth"), state
    assert page.evaluate(BROKEN_WORDS) == [], state
    assert_accessible(page, f"{state} ({language}, {width} px)")
    page.screenshot(os.path.join(screenshots_dir, f"web-looks-{state}-{language}-{width}.png"))


@pytest.mark.parametrize("language", LOCALES)
@pytest.mark.parametrize("width", WIDTHS)
def test_the_page_in_each_state(open_browser, site, sequencer, chinese, screenshots_dir, language, width):  # noqa: F811
    tr = (lambda text: chinese[text]) if language == "zh" else (lambda text: text)
    devices = [VirtualDevice(sequencer, "Demo Synth", port_name="Demo Synth MIDI", **SLOW) for _ in range(2)]
    try:
        page = open_browser(env=sequencer.env({}), locale=LOCALES[language], viewport=WIDTHS[width])
        page.grant_midi(site.origin)
        page.before_scripts(COUNT_RESULTS)
        page.goto(site.url)
        page.wait_for("document.getElementById('midi-message').textContent !== ''")

        # Unsigned: said in the refusals' colour, which is not the buttons' accent.
        page.choose("demo.bin", IMAGE)
        page.wait_for("!document.getElementById('signature').hidden")
        colours = page.evaluate(COLOURS)
        assert colours["problem"] != colours["accent"]
        assert colours["fileNameBorder"] == "0px 0px"  # plain text, not a field
        page.choose_files([("demo.bin", IMAGE), ("demo.bin.minisig", SIGNATURE)])
        page.wait_for("document.querySelectorAll('#device-list input').length === 3")
        page.wait_for("!document.getElementById('signature').classList.contains('unsigned')")
        # The SHA-256 in lines of even length (one line where it fits).
        lines = page.evaluate(SHA_LINES)
        assert max(lines) - min(lines) <= 1, lines
        # The question where the choice is, and Update after it.
        assert top(page, "#midi-message") < top(page, "#devices") < top(page, "#update")
        look(page, "two-devices", language, width, screenshots_dir)

        page.click("#device-list label:nth-child(1) input")
        page.click("#update")
        page.wait_for(UNDER_WAY)
        # Opaque: nothing of the page shows through between the title and the bar.
        assert page.evaluate("getComputedStyle(document.getElementById('overlay')).backgroundColor") == \
            page.evaluate("getComputedStyle(document.body).backgroundColor")
        look(page, "transfer", language, width, screenshots_dir)

        devices[0].unplug()
        page.wait_for("document.getElementById('result').open")
        assert page.text("#result-title") == tr("Error")
        look(page, "error", language, width, screenshots_dir)
        page.press("Enter")

        # Plugged back and cut off by a reload: the notice comes first on the page.
        devices[0].plug()
        page.wait_for("document.querySelectorAll('#device-list input').length === 3")
        # Back as unit 1 (the number it left free), and listed by number, not where the browser lists it.
        units = [tr("%1 (unit %2)").replace("%1", "Demo Synth MIDI").replace("%2", str(n)) for n in (1, 2)]
        assert page.evaluate("Array.from(document.querySelectorAll('#device-list label'), (l) => l.textContent)") == \
            units + [tr("All of them, one after another")]
        page.click("#device-list label:nth-child(1) input")
        page.click("#update")
        page.wait_for(UNDER_WAY)
        page.reload_confirmed()
        page.wait_for("!document.getElementById('interrupted').hidden")
        assert top(page, "#interrupted") < top(page, "#file-name")
        look(page, "interrupted", language, width, screenshots_dir)
    finally:
        for device in devices:
            device.stop()
