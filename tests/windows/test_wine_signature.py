# SPDX-License-Identifier: GPL-3.0-or-later
"""pelloran-cli.exe under Wine checks signatures with the libsodium cross-built from
Debian's source: the example's, a good one by a trusted key, and every bad case of
the native tests, each refused with its own sentence and exit code."""

import json
import shutil

import pytest

from harness.project import SOURCE_DIR
from harness.signatures import CASES, key_id, sign
from harness.wine import windows_path

REFUSED = 10


def test_the_example_and_a_trusted_keys_signatures_are_good(wine, cli_exe, signed, tmp_path):
    for name in ("demo-firmware.bin", "demo-firmware.bin.minisig"):
        shutil.copy(f"{SOURCE_DIR}/examples/{name}", tmp_path / name)
    code, out, err = wine.run_console(cli_exe, "--require-signature", "inspect", windows_path(tmp_path / "demo-firmware.bin"))
    assert code == 0, err
    assert "Signature:      signed by B971EF4E77C5A02D: Pelloran example image, Demo Synth 1.2\n" in out

    image, pub, key = signed
    for legacy in ([], ["-l"]):
        sign(image, key, *legacy)
        code, out, err = wine.run_console(cli_exe, "--json", "inspect", windows_path(image),
                                          "--trusted-key", windows_path(pub))
        assert code == 0, err
        event = json.loads(out.splitlines()[0])
        assert (event["signature"], event["signature_key_id"], event["trusted_comment"]) == \
            ("signed", key_id(pub), "bench build 7")


@pytest.mark.parametrize("what,spoil,cause,sentence", CASES, ids=[c[0] for c in CASES])
def test_each_bad_signature_is_refused(wine, cli_exe, signed, tmp_path, what, spoil, cause, sentence):
    image, pub, key = signed
    spoil(image, pub, key, tmp_path)
    code, out, err = wine.run_console(cli_exe, "--json", "update", windows_path(image),
                                      "--trusted-key", windows_path(pub))
    assert code == REFUSED, err
    assert sentence in err
    result = json.loads(out.splitlines()[-1])
    assert result["reason"]["cause"] == cause
