# SPDX-License-Identifier: GPL-3.0-or-later
"""pelloran-cli's other commands, its output forms and its exit codes; the
product build runs with no display and the system's (absent) MIDI ports."""

import hashlib
import os
import subprocess

import pytest

from harness.cli import environment, json_events, run, run_on_terminal, wire
from harness.firmware import DEVICE, make_image

EXIT_TABLE = ["0  success", "2  usage error", "3  invalid or unreadable image", "4  device not found",
              "5  update error", "6  update timeout", "7  wrong device", "8  several devices",
              "9  some devices failed", "10  signature refused", "11  transcript incomplete", "129  hung up", "130  interrupted", "143  terminated"]
CEILING = 256 * 1024 * 1024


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

    for args in ([], ["flash"], ["inspect"], ["inspect", "x.bin", "--packet-size", "0"], ["--json", "--quiet", "ports"],
                 ["update", "x.bin", "--device", ""], ["--json", "update", "x.bin", "--expect-sha256", "00"]):
        usage = run(cli, *args)
        assert usage.returncode == 2, args
        if "--json" in args:  # the JSON stream still ends with its result
            assert [(e["event"], e["exit_code"]) for e in json_events(usage.stdout)] == [("result", 2)], args
        else:
            assert usage.stdout == b"", args
        assert usage.stderr.decode().count("\n") == 1 and usage.stderr.startswith(b"pelloran-cli: "), args


def _pack(cli, payload, out, *more):
    return run(cli, "pack", payload, out, "--devices", "A", "--version", "1.0", *more)


def _fill(tmp_path):
    (tmp_path / "payload.raw").write_bytes(b"\x01\x02")
    (tmp_path / "logs").mkdir()
    os.mkfifo(tmp_path / "key.fifo")


# Each rough edge ends in one line that names its cause.
ROUGH_EDGES = [
    ("an unknown command", lambda cli, t: run(cli, "updte", "x.bin"), 2,
     'unknown command "updte"; the commands are ports, inspect, update, pack (pelloran-cli --help tells more)'),
    ("an unknown command after an option", lambda cli, t: run(cli, "--log", t / "x.log", "flash"), 2,
     'unknown command "flash"; the commands are ports, inspect, update, pack (pelloran-cli --help tells more)'),
    ("a missing image", lambda cli, t: run(cli, "inspect", t / "none.bin"), 3,
     "invalid image (unreadable: No such file or directory): {t}/none.bin"),
    ("a missing payload", lambda cli, t: _pack(cli, t / "none.raw", t / "out.bin"), 3,
     "cannot read the payload {t}/none.raw: No such file or directory"),
    ("pack into a missing folder", lambda cli, t: _pack(cli, t / "payload.raw", t / "none" / "out.bin"), 3,
     "cannot write {t}/none/out.bin: No such file or directory"),
    ("a second key file after one --trusted-key",
     lambda cli, t: run(cli, "--trusted-key", t / "a.pub", t / "b.pub", "update", "x.bin"), 2,
     '--trusted-key takes one FILE each time: give it again for "{t}/b.pub" (--trusted-key {t}/a.pub --trusted-key {t}/b.pub)'
     " (pelloran-cli --help tells more)"),
    ("a trusted key that is a pipe", lambda cli, t: run(cli, "--trusted-key", t / "key.fifo", "inspect", "x.bin"), 2,
     "cannot read the trusted key {t}/key.fifo: it is not a regular file (a pipe, a device or a socket); save it to a file first"),
    ("a trusted key that is a folder", lambda cli, t: run(cli, "--trusted-key", t / "logs", "ports"), 2,
     "cannot read the trusted key {t}/logs: it is a folder"),
    ("a log that is a pipe nobody reads", lambda cli, t: run(cli, "--log", t / "key.fifo", "ports"), 2,
     "cannot open the log file {t}/key.fifo: it is a pipe that nobody reads; start its reader first"),
    ("pack --force onto the payload itself", lambda cli, t: _pack(cli, t / "payload.raw", t / "payload.raw", "--force"), 2,
     "{t}/payload.raw is the payload itself; pack writes the image to another file"),
]


@pytest.mark.parametrize("what, command, code, line", ROUGH_EDGES)
def test_each_rough_edge_names_its_cause_in_one_line(cli, tmp_path, what, command, code, line):
    _fill(tmp_path)
    result = command(cli, tmp_path)
    assert result.returncode == code, (what, result.stderr)
    assert result.stderr.decode() == f"pelloran-cli: {line.format(t=tmp_path)}\n", what
    assert (tmp_path / "payload.raw").read_bytes() == b"\x01\x02", "the payload is kept"


def test_port_positions_that_do_not_exist_list_those_that_do(cli_sim, tmp_path):
    path = tmp_path / "image.bin"
    path.write_bytes(make_image(DEVICE, 1, 0, b"\x01"))
    result = run(cli_sim, "--json", "update", path, "--port", "5", env=environment(tmp_path, count=2))
    assert result.returncode == 4
    assert result.stderr.decode() == \
        'pelloran-cli: no output at position 5; the outputs are: 0 "Demo Synth MIDI", 1 "Demo Synth MIDI"\n'
    assert json_events(result.stdout)[-1]["reason"]["cause"] == "not-found"
    assert wire(tmp_path) == []


@pytest.mark.parametrize("names, why", [
    (b"A;B;C", "at most two device names"),
    (b";B", "a device name is empty"),
    (b"\xff\xfe-1", "the device names are not valid UTF-8"),
])
def test_inspect_warns_on_names_pack_refuses(cli, tmp_path, names, why):
    path = tmp_path / "image.bin"
    image = bytearray(make_image("X", 1, 0, b"\x01"))
    image[16:32] = names.ljust(16, b"\0")
    path.write_bytes(bytes(image))
    result = run(cli, "inspect", path)
    assert result.returncode == 0, "still a valid image"
    assert result.stderr.decode().startswith(f"pelloran-cli: warning: {why}"), result.stderr
    assert "pack refuses such names" in result.stderr.decode()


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


@pytest.mark.parametrize("what, content, verdict, computed", [
    ("too short", b"FRMW\x00", "too short", None),
    ("wrong magic", b"XXXX" + bytes(60), "wrong magic", None),
    ("payload past the end", make_image("A", 1, 0, b"abc")[:-1], "payload past the end of the file", "none (payload incomplete)"),
    ("checksum mismatch", make_image("A", 1, 0, b"abc", checksum=7), "checksum mismatch", "0x26"),
    ("no payload", make_image("A", 1, 0, b""), "empty payload", "none (empty payload)"),
])
def test_inspect_names_why_an_image_is_invalid(cli, tmp_path, what, content, verdict, computed):
    path = tmp_path / "image.bin"
    path.write_bytes(content)
    result = run(cli, "inspect", path)
    assert result.returncode == 3, what
    assert f"Verdict:        invalid: {verdict}\n" in result.stdout.decode(), what
    checksum = [line for line in result.stdout.decode().splitlines() if line.startswith("Checksum:")]
    assert [line.split("computed ")[1] for line in checksum] == ([computed] if computed else []), (what, checksum)
    # No magic, no image: not hashed, however large the file.
    assert ("SHA-256:" in result.stdout.decode()) == (what != "wrong magic"), what
    assert result.stderr.decode() == f"pelloran-cli: invalid image ({verdict}): {path}\n"

    event = json_events(run(cli, "--json", "inspect", path).stdout)[0]
    assert (event["valid"], event["verdict"]) == (False, verdict)


def test_a_huge_file_without_the_magic_is_refused_by_its_first_bytes(cli, cli_sim, tmp_path):
    path = tmp_path / "huge.bin"
    with open(path, "wb") as f:  # sparse: 10 GiB that would take a minute to hash
        f.write(b"XXXX")
        f.truncate(10 << 30)
    for program, args in ((cli, ["inspect", path]), (cli_sim, ["update", path])):
        result = run(program, "--json", *args, env=environment(tmp_path), timeout=60)
        assert result.returncode == 3, args
        assert result.stderr.decode() == f"pelloran-cli: invalid image (wrong magic): {path}\n"
        assert "sha256" not in json_events(result.stdout)[0], "not hashed"


def test_inspect_unreadable_file(cli, tmp_path):
    result = run(cli, "--json", "inspect", tmp_path / "missing.bin")
    assert result.returncode == 3
    assert json_events(result.stdout)[0]["verdict"] == "unreadable"


@pytest.mark.parametrize("kind", ["fifo", "process substitution", "folder"])
def test_what_is_not_a_regular_file_is_refused_without_hanging(cli, cli_sim, tmp_path, kind):
    image = make_image(DEVICE, 1, 0, bytes(100))
    pass_fds = ()
    if kind == "fifo":
        path = tmp_path / "image.fifo"
        os.mkfifo(path)  # opened for reading, it would wait for a writer for ever
    elif kind == "folder":
        path = tmp_path
    else:  # as a shell's <(cat image) hands it over: a pipe with the image in it
        read_end, write_end = os.pipe()
        os.write(write_end, image)
        os.close(write_end)
        path, pass_fds = f"/dev/fd/{read_end}", (read_end,)

    for program, args in ((cli, ["inspect", path]), (cli_sim, ["update", path]), (cli, ["ports", "--image", path]),
                          (cli, ["pack", path, tmp_path / "out.bin", "--devices", "A", "--version", "1.0"])):
        result = subprocess.run([program, *map(str, args)], capture_output=True, timeout=60, pass_fds=pass_fds,
                                env=environment(tmp_path), stdin=subprocess.DEVNULL)
        assert result.returncode == 3, (args, result.stderr)
        error = result.stderr.decode()
        assert error.count("\n") == 1, error
        assert ("is a folder" if kind == "folder" else "not a regular file") in error, error
    assert not (tmp_path / "out.bin").exists()
    assert not (tmp_path / "wire.txt").read_text(), "nothing was sent"


def test_the_payload_ceiling_holds_in_inspect_pack_and_update(cli, cli_sim, tmp_path):
    # A sparse file: a valid image one byte over the ceiling, all zeros (checksum 0).
    big = tmp_path / "big.bin"
    with open(big, "wb") as f:
        f.write(make_image(DEVICE, 1, 0, b"")[:4] + (CEILING + 1).to_bytes(4, "little") + bytes(40))
        f.truncate(48 + CEILING + 1)

    inspected = run(cli, "--json", "inspect", big)
    assert inspected.returncode == 3
    event = json_events(inspected.stdout)[0]
    assert event["valid"] is False and event["verdict"].startswith("too large"), event
    assert "268435456" in inspected.stderr.decode()
    as_text = run(cli, "inspect", big)
    verdicts = [line.split(":", 1)[1].strip() for line in as_text.stdout.decode().splitlines() if line.startswith("Verdict:")]
    assert verdicts == [event["verdict"]], (verdicts, event)

    updated = run(cli_sim, "update", big, env=environment(tmp_path))
    assert updated.returncode == 3
    assert updated.stderr.decode().startswith("pelloran-cli: image too large"), updated.stderr
    assert not (tmp_path / "wire.txt").read_text(), "refused before any port"

    payload = tmp_path / "big.raw"
    with open(payload, "wb") as f:
        f.truncate(CEILING + 1)
    packed = run(cli, "pack", payload, tmp_path / "out.bin", "--devices", "A", "--version", "1.0")
    assert packed.returncode == 3 and "ceiling" in packed.stderr.decode()
    assert not (tmp_path / "out.bin").exists()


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
    ("0123456789ABCDEF", b"\x00"),                   # 16 bytes: no terminating zero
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

    assert json_events(packed.stdout)[0]["sha256"] == hashlib.sha256(data).hexdigest()
    assert json_events(packed.stdout)[0]["file_size"] == len(data)

    event = json_events(run(cli, "--json", "inspect", out).stdout)[0]
    assert event["valid"] is True
    assert event["sha256"] == hashlib.sha256(data).hexdigest()
    assert event["device_names"] == names
    assert event["version"] == "3.14"
    assert event["payload_length"] == len(payload)
    assert event["checksum_stored"] == event["checksum_computed"] == sum(payload) & 0xFF
    assert event["file_size"] == 48 + len(payload)


def test_pack_refuses_what_the_header_cannot_hold_and_keeps_existing_files(cli, tmp_path):
    raw = tmp_path / "payload.raw"
    raw.write_bytes(b"\x01\x02")
    out = tmp_path / "image.bin"

    for devices, version in (("0123456789ABCDEFG", "1.0"), ("A;B;C", "1.0"), ("A", "1.256"), ("A", "1"),
                             ("A ;B", "1.0"), ("A; B", "1.0")):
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

    empty = tmp_path / "empty.raw"
    empty.write_bytes(b"")
    refused = run(cli, "pack", empty, tmp_path / "other.bin", "--devices", "A", "--version", "1.0")
    assert refused.returncode == 3 and "empty" in refused.stderr.decode()
    assert not (tmp_path / "other.bin").exists()

    # Never through a link, a dangling one included, nor over a pipe, even when forced.
    dangling = tmp_path / "dangling.bin"
    dangling.symlink_to(tmp_path / "nowhere.bin")
    fifo = tmp_path / "out.fifo"
    os.mkfifo(fifo)
    for target, force, code in ((dangling, [], 2), (fifo, ["--force"], 3)):
        result = run(cli, "pack", raw, target, "--devices", "A", "--version", "1.0", *force)
        assert result.returncode == code, (target, result.stderr)
        assert result.stderr.count(b"\n") == 1
    assert dangling.is_symlink() and not (tmp_path / "nowhere.bin").exists()
    assert fifo.is_fifo()


@pytest.mark.parametrize("columns, last_line", [
    (80, "[########################] 100%  250/250 packets"),
    (50, "[##############] 100%  250/250 packets  0:00 left"),  # narrower bar, no rate
])
def test_progress_line_on_a_terminal_reaches_100_percent(cli_sim, tmp_path, columns, last_line):
    path = tmp_path / "image.bin"
    payload = bytes(i & 0xFF for i in range(4000))
    path.write_bytes(make_image(DEVICE, 1, 0, payload))
    code, shown, err = run_on_terminal(cli_sim, "update", path, columns=columns,
                                       env=environment(tmp_path, packet_size=16, delay_ms=2))

    assert code == 0, err
    assert "\r" in shown, "the line is redrawn in place"
    redraws = shown.replace("\r\n", "\n").split("\r")
    last = redraws[-1]
    assert last.startswith(last_line), last
    assert last.rstrip().endswith("Update succeed")
    assert len(redraws) >= 2
    bars = [line for redraw in redraws for line in redraw.split("\n") if line.startswith("[")]
    assert all(len(bar) < columns for bar in bars), "no redraw wraps"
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

    # On a terminal too: no progress bar.
    code, shown, err = run_on_terminal(cli_sim, "--quiet", "update", path, env=environment(tmp_path))
    assert (code, shown, err) == (0, "", "")


def test_ports_marks_the_ports_of_the_images_device(cli_sim, tmp_path):
    path = tmp_path / "image.bin"
    path.write_bytes(make_image("Other;" + DEVICE, 1, 0, bytes(10)))
    env = environment(tmp_path)
    assert run(cli_sim, "ports", "--image", path, env=env).stdout.decode() == \
        "Outputs:\n   0  Demo Synth MIDI  <- the image's device\nInputs:\n   0  Demo Synth MIDI  <- the image's device\n"
    event = json_events(run(cli_sim, "--json", "ports", "--image", path, env=env).stdout)[0]
    assert event["outputs"] == [{"index": 0, "name": "Demo Synth MIDI", "matches_image": True}]

    path.write_bytes(make_image("Other", 1, 0, bytes(10)))
    event = json_events(run(cli_sim, "--json", "ports", "--image", path, env=env).stdout)[0]
    assert event["inputs"] == [{"index": 0, "name": "Demo Synth MIDI", "matches_image": False}]
