# SPDX-License-Identifier: GPL-3.0-or-later
"""pelloran-cli's other commands, its output forms and its exit codes; the
product build runs with no display and the system's (absent) MIDI ports."""


import pytest

from harness.cli import environment, json_events, run, run_on_terminal
from harness.firmware import DEVICE, make_image

EXIT_TABLE = ["0  success", "2  usage error", "3  invalid or unreadable image", "4  device not found",
              "5  update error", "6  update timeout", "130  interrupted"]


def test_help_version_and_usage_errors(cli, version):
    help_text = run(cli, "--help")
    assert help_text.returncode == 0
    for row in EXIT_TABLE:
        assert row in help_text.stdout.decode()
    for command in ("ports", "inspect", "update", "pack"):
        assert command in help_text.stdout.decode()
        sub = run(cli, command, "--help")
        assert sub.returncode == 0 and "130  interrupted" in sub.stdout.decode()

    printed = run(cli, "--version")
    assert (printed.returncode, printed.stdout.decode()) == (0, version + "\n")

    for args in ([], ["flash"], ["inspect"], ["inspect", "x.bin", "--packet-size", "0"], ["--json", "--quiet", "ports"]):
        usage = run(cli, *args)
        assert usage.returncode == 2, args
        assert usage.stdout == b"", args
        assert usage.stderr.decode().count("\n") == 1 and usage.stderr.startswith(b"pelloran-cli: "), args


def test_ports_on_a_machine_without_midi_and_without_a_display(cli, tmp_path):
    env = environment(tmp_path, device=None)
    assert "DISPLAY" not in env
    result = run(cli, "ports", env=env)
    assert result.returncode == 0
    assert result.stdout.decode() == "Outputs:\n  none\nInputs:\n  none\n"
    assert result.stderr == b"", "nothing but the program's own errors on standard error"


def test_ports_lists_names_and_positions(cli_sim, tmp_path):
    env = environment(tmp_path)
    assert run(cli_sim, "ports", env=env).stdout.decode() == \
        "Outputs:\n   0  Demo Synth MIDI\nInputs:\n   0  Demo Synth MIDI\n"
    events = json_events(run(cli_sim, "--json", "ports", env=env).stdout)
    assert events[0] == {"event": "ports", "outputs": [{"index": 0, "name": "Demo Synth MIDI"}],
                         "inputs": [{"index": 0, "name": "Demo Synth MIDI"}]}
    assert events[1]["exit_code"] == 0


@pytest.mark.parametrize("what, content, verdict", [
    ("too short", b"FRMW\x00", "too short"),
    ("wrong magic", b"XXXX" + bytes(60), "wrong magic"),
    ("payload past the end", make_image("A", 1, 0, b"abc")[:-1], "payload past the end of the file"),
    ("checksum mismatch", make_image("A", 1, 0, b"abc", checksum=7), "checksum mismatch"),
])
def test_inspect_names_why_an_image_is_invalid(cli, tmp_path, what, content, verdict):
    path = tmp_path / "image.bin"
    path.write_bytes(content)
    result = run(cli, "inspect", path)
    assert result.returncode == 3, what
    assert f"Verdict:        invalid: {verdict}\n" in result.stdout.decode(), what
    assert result.stderr.decode() == f"pelloran-cli: invalid image ({verdict}): {path}\n"

    event = json_events(run(cli, "--json", "inspect", path).stdout)[0]
    assert (event["valid"], event["verdict"]) == (False, verdict)


def test_inspect_unreadable_file(cli, tmp_path):
    result = run(cli, "--json", "inspect", tmp_path / "missing.bin")
    assert result.returncode == 3
    assert json_events(result.stdout)[0]["verdict"] == "unreadable"


def test_inspect_with_a_packet_size(cli, tmp_path):
    path = tmp_path / "image.bin"
    path.write_bytes(make_image("AB-1;AB-2", 2, 10, bytes(1000)))
    result = run(cli, "inspect", path, "--packet-size", "256")
    assert result.returncode == 0
    assert "Packets:        4 of 256 bytes: the device can take it\n" in result.stdout.decode()

    # 65536 packets cannot be announced in a 16-bit count.
    big = tmp_path / "big.bin"
    big.write_bytes(make_image("AB-1", 1, 0, bytes(65536)))
    event = json_events(run(cli, "--json", "inspect", big, "--packet-size", "1").stdout)[0]
    assert (event["packets"], event["device_can_take_it"]) == (65536, False)
    assert event["why_not"] == "more than 65535 packets"


@pytest.mark.parametrize("names, payload", [
    ("0123456789ABCDEF", b""),                       # 16 bytes: no terminating zero; an empty payload
    ("AB-1;AB-2", bytes(range(256)) * 3 + b"\x01"),
    ("合成器", b"\xff" * 300),                        # nine bytes of UTF-8
])
def test_pack_then_inspect_reads_back_what_was_written(cli, tmp_path, names, payload):
    raw = tmp_path / "payload.raw"
    raw.write_bytes(payload)
    out = tmp_path / "image.bin"

    packed = run(cli, "--json", "pack", raw, out, "--devices", names, "--version", "3.14")
    assert packed.returncode == 0, packed.stderr
    assert json_events(packed.stdout)[0]["event"] == "packed"

    data = out.read_bytes()
    assert data == make_image(names, 3, 14, payload), "the layout an independent writer gives"

    event = json_events(run(cli, "--json", "inspect", out).stdout)[0]
    assert event["valid"] is True
    assert event["device_names"] == names
    assert event["version"] == "3.14"
    assert event["payload_length"] == len(payload)
    assert event["checksum_stored"] == event["checksum_computed"] == sum(payload) & 0xFF
    assert event["file_size"] == 48 + len(payload)


def test_pack_refuses_what_the_header_cannot_hold_and_keeps_existing_files(cli, tmp_path):
    raw = tmp_path / "payload.raw"
    raw.write_bytes(b"\x01\x02")
    out = tmp_path / "image.bin"

    for devices, version in (("0123456789ABCDEFG", "1.0"), ("A;B;C", "1.0"), ("A", "1.256"), ("A", "1")):
        result = run(cli, "pack", raw, out, "--devices", devices, "--version", version)
        assert result.returncode == 2, (devices, version)
        assert result.stderr.count(b"\n") == 1
        assert not out.exists()

    out.write_bytes(b"precious")
    refused = run(cli, "pack", raw, out, "--devices", "A", "--version", "1.0")
    assert refused.returncode == 2 and "--force" in refused.stderr.decode()
    assert out.read_bytes() == b"precious"

    forced = run(cli, "pack", raw, out, "--devices", "A", "--version", "1.0", "--force")
    assert forced.returncode == 0
    assert out.read_bytes() == make_image("A", 1, 0, b"\x01\x02")

    missing = run(cli, "pack", tmp_path / "none.raw", tmp_path / "other.bin", "--devices", "A", "--version", "1.0")
    assert missing.returncode == 3


def test_progress_line_on_a_terminal_reaches_100_percent(cli_sim, tmp_path):
    path = tmp_path / "image.bin"
    payload = bytes(i & 0xFF for i in range(4000))
    path.write_bytes(make_image(DEVICE, 1, 0, payload))
    code, shown, err = run_on_terminal(cli_sim, "update", path, env=environment(tmp_path, packet_size=16, delay_ms=2))

    assert code == 0, err
    assert "\r" in shown, "the line is redrawn in place"
    redraws = shown.replace("\r\n", "\n").split("\r")
    last = redraws[-1]
    assert last.startswith("[########################] 100%  250/250 packets"), last
    assert last.rstrip().endswith("Update succeed")
    assert len(redraws) >= 2
    assert (tmp_path / "received.bin").read_bytes() == payload


def test_piped_output_holds_no_control_characters(cli_sim, tmp_path):
    path = tmp_path / "image.bin"
    path.write_bytes(make_image(DEVICE, 1, 0, bytes(4000)))
    result = run(cli_sim, "update", path, env=environment(tmp_path, packet_size=16))
    assert result.returncode == 0
    text = result.stdout.decode()
    assert "\x1b" not in text and "\r" not in text
    assert all(c == "\n" or c >= " " for c in text)
    assert "Progress: 100% (250/250 packets)" in text


def test_quiet_prints_only_errors(cli_sim, tmp_path):
    path = tmp_path / "image.bin"
    path.write_bytes(make_image(DEVICE, 1, 0, bytes(100)))
    ok = run(cli_sim, "--quiet", "update", path, env=environment(tmp_path))
    assert (ok.returncode, ok.stdout, ok.stderr) == (0, b"", b"")

    failed = run(cli_sim, "update", path, "--quiet", env=environment(tmp_path, device=None))
    assert (failed.returncode, failed.stdout) == (4, b"")
    assert failed.stderr.decode().startswith("pelloran-cli: Device not found")
