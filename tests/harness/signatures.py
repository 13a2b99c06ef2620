# SPDX-License-Identifier: GPL-3.0-or-later
"""Signatures for the tests, made at run time with Debian's minisign (keys without a
password), and the ways a signature goes bad: the same cases for pelloran-cli natively
and pelloran-cli.exe under Wine."""

import base64
import subprocess


def make_key(folder, name):
    folder.mkdir(exist_ok=True)
    pub, key = folder / f"{name}.pub", folder / f"{name}.key"
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", key], check=True, capture_output=True)
    return pub, key


def sign(image, key, *extra, comment="bench build 7"):
    subprocess.run(["minisign", "-S", "-s", key, "-m", image, "-t", comment, *extra], check=True, capture_output=True)
    return image.with_name(image.name + ".minisig")


def key_id(pub):
    return pub.read_text().splitlines()[0].split()[-1]


def spoil_image(image, pub, key, tmp):
    # Two payload bytes swapped: the additive checksum cannot see it, the signature does.
    data = bytearray(image.read_bytes())
    data[60], data[61] = data[61], data[60]
    assert data[60] != data[61]
    image.write_bytes(bytes(data))


def flip_signature_bit(image, pub, key, tmp):
    sig = image.with_name(image.name + ".minisig")
    lines = sig.read_text().split("\n")
    line = lines[1]
    lines[1] = line[:20] + ("A" if line[20] != "A" else "B") + line[21:]
    sig.write_text("\n".join(lines))


def truncate_signature(image, pub, key, tmp):
    sig = image.with_name(image.name + ".minisig")
    sig.write_bytes(sig.read_bytes()[:100])


def edit_trusted_comment(image, pub, key, tmp):
    sig = image.with_name(image.name + ".minisig")
    sig.write_text(sig.read_text().replace("bench build 7", "bench build 8"))


def sign_with_another_key(image, pub, key, tmp):
    _, other = make_key(tmp / "keys", "other")
    sign(image, other)


def same_id_another_key(image, pub, key, tmp):
    # A key that claims the trusted key's id: the signature, not the id, decides.
    other_pub, other = make_key(tmp / "keys", "forger")
    sign(image, other)
    sig = image.with_name(image.name + ".minisig")
    lines = sig.read_text().split("\n")
    raw = bytearray(base64.b64decode(lines[1]))
    raw[2:10] = base64.b64decode(pub.read_text().splitlines()[1])[2:10]
    lines[1] = base64.b64encode(bytes(raw)).decode()
    sig.write_text("\n".join(lines))


def unreadable_signature(image, pub, key, tmp):
    sig = image.with_name(image.name + ".minisig")
    sig.unlink()
    sig.mkdir()  # there, but nothing to read (root reads any file, whatever its mode)


def no_signature(image, pub, key, tmp):
    image.with_name(image.name + ".minisig").unlink()


CASES = [
    ("image changed", spoil_image, "signature-bad", "The signature does not match: the image or its signature has changed."),
    ("signature bit flipped", flip_signature_bit, "signature-bad", "The signature does not match: the image or its signature has changed."),
    ("signature cut short", truncate_signature, "signature-malformed", "The signature file is damaged or cut short."),
    ("trusted comment edited", edit_trusted_comment, "signature-bad-comment", "The signature's trusted comment has been changed."),
    ("another key", sign_with_another_key, "signature-unknown-key", "The image is signed with a key that is not trusted."),
    ("another key, the trusted id", same_id_another_key, "signature-bad", "The signature does not match: the image or its signature has changed."),
    ("unreadable", unreadable_signature, "signature-unreadable", "The image's signature file cannot be read."),
]
