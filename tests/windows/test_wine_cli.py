# SPDX-License-Identifier: GPL-3.0-or-later
"""pelloran-cli.exe: a console program beside Pelloran.exe, run under Wine the way
a script runs it, with its exit codes and output. Wine lists no MIDI ports."""

import hashlib
import json

import pefile

from harness.wine import SYSTEM_DLLS, windows_path


def test_is_a_64_bit_console_program_with_only_system_dlls(cli_exe):
    pe = pefile.PE(cli_exe)
    try:
        assert pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]
        assert pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]
        imported = {entry.dll.decode().upper() for entry in pe.DIRECTORY_ENTRY_IMPORT}
        assert imported <= SYSTEM_DLLS, imported - SYSTEM_DLLS
    finally:
        pe.close()


def test_help_and_version(wine, cli_exe, version):
    code, out, err = wine.run_console(cli_exe, "--help")
    assert code == 0, err
    for row in ("0  success", "3  invalid or unreadable image", "4  device not found", "7  wrong device",
                "9  some devices failed", "130  interrupted", "143  terminated"):
        assert row in out
    for command in ("ports", "inspect", "update", "pack"):
        assert command in out

    assert wine.run_console(cli_exe, "--version")[:2] == (0, version + "\n")

    code, out, err = wine.run_console(cli_exe, "inspect")
    assert (code, out) == (2, "")
    assert err.startswith("pelloran-cli: ") and err.count("\n") == 1

    code, out, err = wine.run_console(cli_exe, "--json", "update", "x.bin", "--device", "")
    assert code == 2 and err.count("\n") == 1
    assert [json.loads(line)["exit_code"] for line in out.splitlines()] == [2], "the JSON stream ends with its result"


def test_ports_under_wine(wine, cli_exe):
    code, out, err = wine.run_console(cli_exe, "ports")
    assert code == 0, err
    assert out == "Outputs:\n  none\nInputs:\n  none\n"

    code, out, _ = wine.run_console(cli_exe, "--json", "ports")
    assert code == 0
    events = [json.loads(line) for line in out.splitlines()]
    assert events == [{"event": "ports", "outputs": [], "inputs": []},
                      {"event": "result", "exit_code": 0, "result": "success"}]


def test_pack_inspect_and_update_under_wine(wine, cli_exe, tmp_path):
    payload = bytes((i * 7) & 0xFF for i in range(1000))
    (tmp_path / "payload.raw").write_bytes(payload)
    image = tmp_path / "image.bin"

    code, _, err = wine.run_console(cli_exe, "pack", windows_path(tmp_path / "payload.raw"), windows_path(image),
                           "--devices", "AB-1;AB-2", "--version", "1.3")
    assert code == 0, err
    assert image.read_bytes()[48:] == payload

    # Refused: an empty payload; a device as OUT, even when forced.
    (tmp_path / "empty.raw").write_bytes(b"")
    for source, target, force in (("empty.raw", "other.bin", []), ("payload.raw", "NUL", ["--force"])):
        code, _, err = wine.run_console(cli_exe, "pack", windows_path(tmp_path / source), windows_path(tmp_path / target),
                                        "--devices", "AB-1", "--version", "1.3", *force)
        assert code == 3 and err.count("\n") == 1, (target, err)
    assert not (tmp_path / "other.bin").exists()

    code, out, err = wine.run_console(cli_exe, "--json", "inspect", windows_path(image), "--packet-size", "256")
    assert code == 0, err
    event = json.loads(out.splitlines()[0])
    assert (event["valid"], event["device_names"], event["version"]) == (True, "AB-1;AB-2", "1.3")
    assert event["sha256"] == hashlib.sha256(image.read_bytes()).hexdigest()
    assert (event["payload_length"], event["packets"], event["device_can_take_it"]) == (1000, 4, True)

    image.write_bytes(image.read_bytes()[:-1])
    code, out, err = wine.run_console(cli_exe, "inspect", windows_path(image))
    assert code == 3
    assert "Verdict:        invalid: payload past the end of the file" in out
    assert err.startswith("pelloran-cli: invalid image (payload past the end of the file)")

    (tmp_path / "good.bin").write_bytes(image.read_bytes()[:48] + payload)
    code, _, err = wine.run_console(cli_exe, "update", windows_path(tmp_path / "good.bin"))
    assert code == 4
    assert err.startswith("pelloran-cli: Device not found (ports looked for: AB-1 MIDI, AB-2 MIDI)")
