# SPDX-License-Identifier: GPL-3.0-or-later
"""Signed images on the page, in Chromium: the image and its IMAGE.minisig picked or
dropped together, the signer shown, each bad signature refused with its sentence.
The page trusts the example key its build trusts; the other signatures are made at
run time with Debian's minisign."""

import base64
import hashlib
import json
import pathlib
import subprocess

import pytest

from harness.project import SOURCE_DIR

EXAMPLES = pathlib.Path(SOURCE_DIR) / "examples"
IMAGE = (EXAMPLES / "demo-firmware.bin").read_bytes()
SIGNATURE = (EXAMPLES / "demo-firmware.bin.minisig").read_text()
COMMENT = SIGNATURE.splitlines()[2].removeprefix("trusted comment: ")
SIGNER = f"Signed by B971EF4E77C5A02D: {COMMENT}"
UNSIGNED = "Not signed: nothing shows that this image comes from its maker."
NOT_A_PAIR = ("Invalid Firmware: These files are not one image and its signature. Choose one image, or an image "
              "together with its signature IMAGE.minisig.")


# What the page's live region says, in order.
RECORD_ANNOUNCEMENTS = """
    window.announced = [];
    document.addEventListener("DOMContentLoaded", () => {
        const region = document.getElementById("announcer");
        new MutationObserver(() => window.announced.push(region.textContent))
            .observe(region, {childList: true, characterData: true, subtree: true});
    });
"""


def assert_announced(browser, text):
    """Said once by the live region, in a message of its own or with others of the same moment."""
    browser.wait_for(f"window.announced.some((said) => said.includes({json.dumps(text)}))")
    assert sum(said.count(text) for said in browser.evaluate("window.announced")) == 1


def open_page(open_browser, site, locale="en-US"):
    browser = open_browser(locale=locale)
    browser.before_scripts(RECORD_ANNOUNCEMENTS)
    browser.goto(site.url)
    page_ready(browser)
    return browser


def page_ready(browser):
    browser.wait_for("window.createPelloranCore && document.getElementById('midi-message').textContent !== ''")


def flipped_signature_bit():
    lines = SIGNATURE.split("\n")
    raw = bytearray(base64.b64decode(lines[1]))
    raw[40] ^= 1
    lines[1] = base64.b64encode(bytes(raw)).decode()
    return "\n".join(lines).encode()


def signed_with_a_fresh_key(tmp_path):
    pub, key, image = tmp_path / "k.pub", tmp_path / "k.key", tmp_path / "d.bin"
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", key], check=True, capture_output=True)
    image.write_bytes(IMAGE)
    subprocess.run(["minisign", "-S", "-s", key, "-m", image], check=True, capture_output=True)
    return image.with_name("d.bin.minisig").read_bytes()


def swapped_payload_bytes():
    # The additive checksum cannot see it; the signature does.
    data = bytearray(IMAGE)
    data[100], data[101] = data[101], data[100]
    assert data[100] != data[101]
    return bytes(data)


def test_the_signed_example_shows_its_signer_picked_or_dropped_together(open_browser, site):
    browser = open_page(open_browser, site)
    browser.choose_files([("demo.bin", IMAGE), ("demo.bin.minisig", SIGNATURE.encode())])
    browser.wait_for_text("#signature", SIGNER)
    assert browser.text("#info") == "Demo Synth 1.2"
    assert browser.text("#file-name") == "demo.bin"
    assert browser.text("#sha256") == hashlib.sha256(IMAGE).hexdigest()

    # Alone, the image is valid and said to be unsigned; dropped with its signature, signed again.
    browser.choose("demo.bin", IMAGE)
    browser.wait_for_text("#signature", UNSIGNED)
    assert browser.text("#info") == "Demo Synth 1.2"
    browser.drop([("demo.bin.minisig", SIGNATURE.encode()), ("demo.bin", IMAGE)])
    browser.wait_for_text("#signature", SIGNER)


@pytest.mark.parametrize("case", ["image changed", "signature bit flipped", "cut short", "comment edited", "key not trusted"])
def test_each_bad_signature_is_refused_with_its_sentence(open_browser, site, tmp_path, case):
    image, signature, sentence = {
        "image changed": (swapped_payload_bytes(), SIGNATURE.encode(),
                          "The signature does not match: the image or its signature has changed."),
        "signature bit flipped": (IMAGE, flipped_signature_bit(),
                                  "The signature does not match: the image or its signature has changed."),
        "cut short": (IMAGE, SIGNATURE.encode()[:120], "The signature file is damaged or cut short."),
        "comment edited": (IMAGE, SIGNATURE.replace("1.2", "1.3").encode(),
                           "The signature's trusted comment has been changed."),
        "key not trusted": (IMAGE, signed_with_a_fresh_key(tmp_path), "The image is signed with a key that is not trusted."),
    }[case]
    if case == "key not trusted":
        # The id as minisign's own public-key file names it.
        sentence += " Its key id is " + (tmp_path / "k.pub").read_text().split("\n")[0].split()[-1] + "."
    browser = open_page(open_browser, site)
    browser.choose_files([("demo.bin", IMAGE), ("demo.bin.minisig", SIGNATURE.encode())])
    browser.wait_for_text("#signature", SIGNER)

    browser.choose_files([("demo.bin", image), ("demo.bin.minisig", signature)])
    # Refused like any invalid image: its name stays, the sentence says why.
    browser.wait_for_text("#info", "Invalid Firmware: " + sentence)
    state = browser.evaluate("""({name: document.getElementById('file-name').textContent,
                                 info: document.getElementById('info').textContent,
                                 facts: document.getElementById('facts').hidden,
                                 update: document.getElementById('update').disabled})""")
    assert state == {"name": "demo.bin", "info": "Invalid Firmware: " + sentence, "facts": True, "update": True}
    assert browser.evaluate("document.getElementById('signature').hidden")
    assert_announced(browser, "Invalid Firmware: " + sentence)


@pytest.mark.parametrize("how", ["picked", "dropped"])
@pytest.mark.parametrize("files", [
    [("demo.bin", IMAGE), ("other.bin.minisig", SIGNATURE.encode())],   # the signature of another name
    [("demo.bin", IMAGE), ("demo.bin.minisig", SIGNATURE.encode()), ("x.bin", IMAGE)],  # three files
    [("a.bin", IMAGE), ("b.bin", IMAGE)],                                # two images
])
def test_files_that_are_not_an_image_and_its_signature_are_refused_with_the_reason(open_browser, site, how, files):
    browser = open_page(open_browser, site)
    browser.choose_files([("demo.bin", IMAGE), ("demo.bin.minisig", SIGNATURE.encode())])
    browser.wait_for_text("#signature", SIGNER)
    if how == "picked":
        browser.choose_files(files)
    else:
        browser.drop(files)
    # The same refusal either way: what was chosen is named, the earlier image is no longer the choice.
    browser.wait_for_text("#info", NOT_A_PAIR)
    assert browser.text("#file-name") == ", ".join(name for name, _ in files)
    assert browser.evaluate("document.getElementById('update').disabled && document.getElementById('facts').hidden")
    assert_announced(browser, NOT_A_PAIR)


def test_signature_sentences_in_chinese(open_browser, site, chinese):
    browser = open_page(open_browser, site, locale="zh-CN")
    browser.choose_files([("demo.bin", IMAGE), ("demo.bin.minisig", SIGNATURE.encode())])
    browser.wait_for_text("#signature", chinese["Signed by %1: %2"].replace("%1", "B971EF4E77C5A02D").replace("%2", COMMENT))
    browser.choose("demo.bin", IMAGE)
    browser.wait_for_text("#signature", chinese[UNSIGNED])
    browser.choose_files([("demo.bin", IMAGE), ("demo.bin.minisig", SIGNATURE.encode()[:120])])
    browser.wait_for_text("#info", chinese["Invalid Firmware"] + "：" + chinese["The signature file is damaged or cut short."])


def test_a_page_built_to_require_signatures_refuses_an_unsigned_image(open_browser, site_requiring_signatures):
    """The page learns the build's settings from its WebAssembly, as the programs do from theirs."""
    browser = open_page(open_browser, site_requiring_signatures)
    browser.choose("demo.bin", IMAGE)
    refusal = ("Invalid Firmware: The image has no signature (IMAGE.minisig), and only signed images are "
               "accepted.")
    browser.wait_for_text("#info", refusal)
    assert browser.evaluate("document.getElementById('update').disabled && document.getElementById('facts').hidden")
    assert_announced(browser, refusal)
    browser.choose_files([("demo.bin", IMAGE), ("demo.bin.minisig", SIGNATURE.encode())])
    browser.wait_for_text("#signature", SIGNER)
