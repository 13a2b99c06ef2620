# SPDX-License-Identifier: GPL-3.0-or-later
"""Signed images on the page, in Chromium: the image and its IMAGE.minisig picked or
dropped together, the signer shown, each bad signature refused with its sentence.
The page trusts the example key its build trusts; the other signatures are made at
run time with Debian's minisign."""

import base64
import hashlib
import pathlib
import subprocess

import pytest

from harness.project import SOURCE_DIR

EXAMPLES = pathlib.Path(SOURCE_DIR) / "examples"
IMAGE = (EXAMPLES / "demo-firmware.bin").read_bytes()
SIGNATURE = (EXAMPLES / "demo-firmware.bin.minisig").read_text()
COMMENT = SIGNATURE.splitlines()[2].removeprefix("trusted comment: ")
SIGNER = f"Demo Synth 1.2, signed by B971EF4E77C5A02D: {COMMENT}"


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
    browser = open_browser()
    browser.goto(site.url)
    page_ready(browser)
    browser.choose_files([("demo.bin", IMAGE), ("demo.bin.minisig", SIGNATURE.encode())])
    browser.wait_for_text("#info", SIGNER)
    assert browser.text("#file-name") == "demo.bin"
    assert browser.text("#sha256") == hashlib.sha256(IMAGE).hexdigest()

    # Alone, the image is what it always was; dropped with its signature, signed again.
    browser.choose("demo.bin", IMAGE)
    browser.wait_for_text("#info", "Demo Synth 1.2")
    browser.drop([("demo.bin.minisig", SIGNATURE.encode()), ("demo.bin", IMAGE)])
    browser.wait_for_text("#info", SIGNER)

    # Two files that are not an image and its signature are no choice.
    browser.drop([("demo.bin", IMAGE), ("other.bin.minisig", SIGNATURE.encode())])
    browser.choose("again.bin", IMAGE)
    browser.wait_for_text("#file-name", "again.bin")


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
    browser = open_browser()
    browser.goto(site.url)
    page_ready(browser)
    browser.choose_files([("demo.bin", IMAGE), ("demo.bin.minisig", SIGNATURE.encode())])
    browser.wait_for_text("#info", SIGNER)

    browser.choose_files([("demo.bin", image), ("demo.bin.minisig", signature)])
    # Refused like any invalid image: its name stays, the sentence says why.
    browser.wait_for_text("#info", "Invalid Firmware: " + sentence)
    state = browser.evaluate("""({name: document.getElementById('file-name').textContent,
                                 info: document.getElementById('info').textContent,
                                 facts: document.getElementById('facts').hidden,
                                 update: document.getElementById('update').disabled})""")
    assert state == {"name": "demo.bin", "info": "Invalid Firmware: " + sentence, "facts": True, "update": True}
