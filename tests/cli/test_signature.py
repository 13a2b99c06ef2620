# SPDX-License-Identifier: GPL-3.0-or-later
"""Signed images through pelloran-cli: signatures made at run time with Debian's
minisign (keys without a password), checked before anything is sent."""

import base64
import hashlib
import os
import pathlib
import shutil
import subprocess

import pytest

from harness.cli import environment, json_events, run, transcript, wire
from harness.firmware import DEVICE, SAMPLE_PAYLOAD, make_image
from harness.project import SOURCE_DIR
from harness.signatures import CASES, key_id, make_key, no_signature, sign, unreadable_signature

EXAMPLES = pathlib.Path(SOURCE_DIR) / "examples"

REFUSED = 10


@pytest.mark.parametrize("legacy", [False, True], ids=["prehashed", "legacy"])
def test_a_good_signature_shows_its_signer_in_inspect_and_update(cli_sim, signed, tmp_path, legacy):
    image, pub, key = signed
    if legacy:
        sign(image, key, "-l")
    env = environment(tmp_path)
    signer = f"signed by {key_id(pub)}: bench build 7"

    shown = run(cli_sim, "inspect", image, "--trusted-key", pub, env=env)
    assert shown.returncode == 0, shown.stderr
    assert f"Signature:      {signer}\n" in shown.stdout.decode()

    events = json_events(run(cli_sim, "--json", "inspect", image, "--trusted-key", pub, env=env).stdout)
    assert {k: events[0][k] for k in ("signature", "signature_key_id", "trusted_comment")} == \
        {"signature": "signed", "signature_key_id": key_id(pub), "trusted_comment": "bench build 7"}

    log = tmp_path / "update.log"
    updated = run(cli_sim, "--require-signature", "--trusted-key", pub, "update", image, "--log", log, env=env)
    assert updated.returncode == 0, updated.stderr
    assert updated.stdout.decode().splitlines()[0].endswith(", " + signer)
    assert (tmp_path / "received.bin").read_bytes() == SAMPLE_PAYLOAD
    assert any(line.startswith("image: ") and line.endswith(signer) for line in transcript(log))


@pytest.mark.parametrize("what,spoil,cause,sentence", CASES, ids=[c[0] for c in CASES])
def test_each_bad_signature_is_refused_before_anything_is_sent(cli_sim, signed, tmp_path, what, spoil, cause, sentence):
    image, pub, key = signed
    spoil(image, pub, key, tmp_path)
    env = environment(tmp_path)

    if cause == "signature-unknown-key":  # named by its key id, which the maker's key files show
        sentence += f" Its key id is {key_id(tmp_path / 'keys' / 'other.pub')}. Its public key is trusted with --trusted-key FILE."

    inspected = run(cli_sim, "inspect", image, "--trusted-key", pub, env=env)
    assert inspected.returncode == REFUSED, inspected.stdout
    assert f"Signature:      refused: {sentence}\n" in inspected.stdout.decode()

    log = tmp_path / "update.log"
    for extra in ([], ["--all"], ["--dry-run"]):
        refused = run(cli_sim, "--json", "update", image, "--trusted-key", pub, "--log", log, *extra, env=env)
        assert refused.returncode == REFUSED, (extra, refused.stderr)
        assert refused.stderr.decode() == f"pelloran-cli: signature refused: {sentence} ({image})\n"
        result = json_events(refused.stdout)[-1]
        assert result["exit_code"] == REFUSED and result["result"] == "signature refused"
        if not extra:
            assert result["reason"]["cause"] == cause and result["reason"]["phase"] == "before-start"
    assert not (tmp_path / "wire.txt").exists() or wire(tmp_path) == []
    assert not any(" sent " in line for line in transcript(log))


def test_no_signature_is_allowed_unless_one_is_required(cli_sim, signed, tmp_path):
    image, pub, key = signed
    no_signature(image, pub, key, tmp_path)
    env = environment(tmp_path)

    assert "Signature:      none\n" in run(cli_sim, "inspect", image, env=env).stdout.decode()
    required = run(cli_sim, "update", image, "--require-signature", env=env)
    assert required.returncode == REFUSED
    assert "has no signature" in required.stderr.decode()
    assert run(cli_sim, "ports", "--image", image, "--require-signature", env=env).returncode == REFUSED
    assert run(cli_sim, "update", image, env=env).returncode == 0
    assert (tmp_path / "received.bin").read_bytes() == SAMPLE_PAYLOAD


def test_trusted_keys_add_to_the_built_in_ones_and_a_bad_key_file_is_a_usage_error(cli_sim, signed, tmp_path):
    image, pub, key = signed
    other_pub, _ = make_key(tmp_path / "keys", "retired")
    env = environment(tmp_path)

    # Unknown until trusted; one of several keys suffices (a key rotated in beside another).
    assert run(cli_sim, "inspect", image, env=env).returncode == REFUSED
    assert run(cli_sim, "inspect", image, "--trusted-key", other_pub, "--trusted-key", pub, env=env).returncode == 0

    # Two keys with one id (the signer's and one claiming its id): both are tried, in either order.
    forged = tmp_path / "keys" / "forged.pub"
    raw = bytearray(base64.b64decode(other_pub.read_text().splitlines()[1]))
    signers = base64.b64decode(pub.read_text().splitlines()[1])
    raw[2:10] = signers[2:10]
    assert raw[10:] != signers[10:], "another key"
    forged.write_text(f"untrusted comment: a key claiming the maker's id\n{base64.b64encode(bytes(raw)).decode()}\n")
    for keys in ([forged, pub], [pub, forged]):
        shown = run(cli_sim, "inspect", image, *[a for k in keys for a in ("--trusted-key", k)], env=env)
        assert shown.returncode == 0, (keys, shown.stdout)
        assert f"Signature:      signed by {key_id(pub)}: bench build 7\n" in shown.stdout.decode()
    assert run(cli_sim, "inspect", image, "--trusted-key", forged, env=env).returncode == REFUSED

    # A key file that cannot be used: one line naming it, the JSON reason, the log's result.
    junk = tmp_path / "junk.pub"
    junk.write_text("untrusted comment: x\nnot a key\n")
    fifo = tmp_path / "key.fifo"
    os.mkfifo(fifo)
    for bad, cause, why in ((junk, "trusted-key-malformed", f"not a minisign public key: {junk}"),
                            (tmp_path / "missing.pub", "trusted-key-unreadable",
                             f"cannot read the trusted key {tmp_path / 'missing.pub'}: No such file or directory"),
                            (fifo, "trusted-key-unreadable", f"cannot read the trusted key {fifo}: it is not a regular file "
                                                             "(a pipe, a device or a socket); save it to a file first"),
                            (tmp_path / "keys", "trusted-key-unreadable", f"cannot read the trusted key {tmp_path / 'keys'}: it is a folder")):
        log = tmp_path / "key.log"
        result = run(cli_sim, "--json", "update", image, "--trusted-key", bad, "--log", log, env=env)
        assert result.returncode == 2 and result.stderr.decode() == f"pelloran-cli: {why}\n", bad
        assert json_events(result.stdout)[-1]["reason"]["cause"] == cause, bad
        assert transcript(log)[-1] == f"result: exit 2 (usage error): {why}", bad


def test_the_example_image_is_signed_by_the_example_key(cli_sim, tmp_path):
    example = EXAMPLES / "demo-firmware.bin"
    shutil.copy(example, tmp_path / "demo.bin")
    shutil.copy(example.with_name("demo-firmware.bin.minisig"), tmp_path / "demo.bin.minisig")
    expected = subprocess.run(["minisign", "-V", "-p", EXAMPLES / "example-key.pub", "-m", tmp_path / "demo.bin"],
                              capture_output=True, text=True, check=True).stdout
    comment = expected.split("Trusted comment: ")[1].strip()

    updated = run(cli_sim, "--require-signature", "update", tmp_path / "demo.bin", env=environment(tmp_path))
    assert updated.returncode == 0, updated.stderr
    assert updated.stdout.decode().splitlines()[0].endswith(f", signed by B971EF4E77C5A02D: {comment}")


def fifo_signature(image, pub, key, tmp):
    sig = image.with_name(image.name + ".minisig")
    sig.unlink()
    os.mkfifo(sig)  # opened for reading, it would wait for a writer for ever


SPECIAL_SIGNATURES = [
    ("a folder", unreadable_signature),
    ("a pipe", fifo_signature),
]


@pytest.mark.parametrize("what,spoil", SPECIAL_SIGNATURES, ids=[c[0] for c in SPECIAL_SIGNATURES])
def test_a_signature_that_is_no_file_is_refused_at_once(cli_sim, signed, tmp_path, what, spoil):
    image, pub, key = signed
    spoil(image, pub, key, tmp_path)
    env = environment(tmp_path)
    for args in (["inspect", image], ["update", image], ["update", image, "--all"]):
        result = run(cli_sim, "--trusted-key", pub, *args, env=env, timeout=60)
        assert result.returncode == REFUSED, (args, result.stderr)
        assert result.stderr.decode() == f"pelloran-cli: signature refused: The image's signature file cannot be read. ({image})\n"
    assert not (tmp_path / "wire.txt").exists() or wire(tmp_path) == []


@pytest.mark.parametrize("all_devices", [False, True], ids=["one device", "--all"])
@pytest.mark.parametrize("signature_too", [False, True], ids=["image swapped", "image swapped, signature removed"])
def test_an_image_swapped_after_its_check_is_never_what_is_sent(cli_sim, signed, tmp_path, all_devices, signature_too):
    """Another image renamed over the checked one once the program has told its check (the
    simulated ports held until then): the bytes checked go to every device, and the result,
    the JSON and the transcript describe them."""
    image, pub, key = signed
    checked = image.read_bytes()
    sha256 = hashlib.sha256(checked).hexdigest()
    other = tmp_path / "other.bin"
    other.write_bytes(make_image(DEVICE, 9, 9, bytes(range(200)) * 3))  # valid, unsigned, another
    gate, log = tmp_path / "go", tmp_path / "update.log"
    env = environment(tmp_path, count=2 if all_devices else 1)
    env["PELLORAN_SIM_HOLD_PORTS"] = str(gate)

    process = subprocess.Popen([cli_sim, "--json", "--require-signature", "--trusted-key", str(pub), "update", str(image),
                                "--expect-sha256", sha256, "--log", str(log), *(["--all"] if all_devices else [])],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env)
    try:
        first = json_events(process.stdout.readline())[0]  # told once checked; the ports wait
        assert first["event"] == "image", first
        os.rename(other, image)
        if signature_too:
            image.with_name(image.name + ".minisig").unlink()
        gate.touch()
        out, err = process.communicate(timeout=60)
    finally:
        process.kill()

    assert process.returncode == 0, err
    assert first["sha256"] == sha256
    result = json_events(out)[-1]
    assert (result["exit_code"], result["message"]) == (0, "2 of 2 devices updated" if all_devices else "Update succeed")
    for device in (1, 2) if all_devices else (1,):
        name = "received.bin" if device == 1 else f"received.bin.{device}"
        assert (tmp_path / name).read_bytes() == SAMPLE_PAYLOAD, device
    entries = transcript(log)
    assert any(e.startswith("image: ") and f"SHA-256 {sha256}, signed by {key_id(pub)}" in e for e in entries), entries
