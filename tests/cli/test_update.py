# SPDX-License-Identifier: GPL-3.0-or-later
"""pelloran-cli update end to end against the simulated device: every result and
its exit code, the device's view of the wire, and a clean stop on Ctrl-C."""

import hashlib
import os
import re
import resource
import select
import signal
import socket
import subprocess
import time

import pytest

from harness.cli import environment, is_subsequence, json_events, run, transcript, wire
from harness.firmware import DEVICE, expected_log, expected_packets, image_header, SAMPLE_PAYLOAD, make_image


@pytest.fixture()
def image(tmp_path):
    payload = SAMPLE_PAYLOAD
    path = tmp_path / "synth-v1.3.bin"
    path.write_bytes(make_image(DEVICE, 1, 3, payload))
    return path, payload


def test_success_leaves_the_whole_payload_in_the_device(cli_sim, image, tmp_path):
    path, payload = image
    log = tmp_path / "protocol.log"
    result = run(cli_sim, "update", path, "--log", log, env=environment(tmp_path, packet_size=64))

    assert result.returncode == 0, result.stderr
    assert (tmp_path / "received.bin").read_bytes() == payload
    assert wire(tmp_path) == ["handshake", "start"] + [f"data {i}" for i in range(24)] + ["end"]
    assert result.stderr == b""
    lines = result.stdout.decode().splitlines()
    sha256 = hashlib.sha256(path.read_bytes()).hexdigest()
    assert lines[0] == f"Image {path}: Demo Synth 1.3, 1548 bytes, SHA-256 {sha256}"
    assert lines[1] == "Port Demo Synth MIDI: output found, input found"
    assert lines[2] == "Sending 1500 bytes in 24 packets of 64 bytes"
    assert "Progress: 100% (24/24 packets)" in lines
    assert lines[-1] == "Update succeed"
    # The transcript: the image, the scan, every message both ways, the result; the
    # window program's log lines among them, in order, and nowhere else.
    entries = transcript(log)
    assert entries[0] == f"update {path}"
    assert entries[1] == f"image: {DEVICE} 1.3, payload 1500 bytes, file 1548 bytes, SHA-256 {sha256}"
    assert entries[2].startswith("scan: outputs [Demo Synth MIDI], inputs [Demo Synth MIDI]")
    assert "sent     f0 7e 48 01 f7  (handshake request)" in entries
    assert any(e.startswith("received ") and e.endswith('(handshake reply: "Demo Synth", packets of 64 bytes)')
               for e in entries)
    assert entries.count("received f0 7e 48 03 7f f7  (acknowledgement)") == 24 + 2, "start, 24 packets, end"
    assert sum(e.startswith("sent ") for e in entries) == 1 + 1 + 24 + 1
    assert entries[-1] == "result: exit 0 (success): Update succeed"
    assert "Send Data" not in result.stdout.decode()
    # Each message once, with what it is: a data packet by its first bytes, its length and
    # SHA-256; the window program's own line before it, its bytes only with --log-bytes.
    packets = expected_packets(payload, 64)
    sent = [e for e in entries if e.startswith("sent ") and "(data packet" in e]
    for index, (line, packet) in enumerate(zip(sent, packets, strict=True)):
        whole = bytes.fromhex(packet)
        checksum = (whole[-3] << 4) | whole[-2]  # its last two data bytes, which a replay compares
        assert line == (f"sent     {packet[:47]} \u2026 {len(whole)} bytes, SHA-256 {hashlib.sha256(whole).hexdigest()}"
                        f"  (data packet, index byte {index}, checksum 0x{checksum:02x})"), line
    assert is_subsequence([f"Send Data, index: {i}" for i in range(24)], entries)
    assert not any(packet in e for packet in packets for e in entries), "no packet's bytes in full"

    whole = tmp_path / "bytes.log"
    assert run(cli_sim, "update", path, "--log", whole, "--log-bytes", env=environment(tmp_path, packet_size=64)).returncode == 0
    assert is_subsequence(expected_log(payload, 64), transcript(whole))


def test_runs_sharing_one_log_interleave_their_lines_but_lose_none(cli_sim, image, tmp_path):
    path, _ = image
    log = tmp_path / "shift.log"
    benches = [tmp_path / f"bench{i}" for i in range(3)]
    processes = []
    for bench in benches:
        bench.mkdir()
        processes.append(subprocess.Popen([cli_sim, "--quiet", "update", str(path), "--log", str(log)],
                                          env=environment(bench, packet_size=16), stdin=subprocess.DEVNULL))
    assert [p.wait(timeout=120) for p in processes] == [0, 0, 0]

    entries = transcript(log)  # every line whole, with its time and its run's tag
    assert entries.count(f"update {path}") == 3
    # Each run's lines can be read apart: a tag of its own on every line, the device's too.
    tags = [re.match(r"^\S+  run ([0-9a-f]{6})  ", line).group(1) for line in log.read_text().splitlines()]
    assert len(set(tags)) == 3
    for tag in set(tags):
        own = [line for line in log.read_text().splitlines() if f"  run {tag}  " in line]
        assert sum(" sent " in line for line in own) == 1 + 1 + 94 + 1
        assert all("[output 0] " in line for line in own if " sent " in line or " received " in line)
    assert entries.count("result: exit 0 (success): Update succeed") == 3
    assert sum(e.startswith("sent ") and "(data packet" in e for e in entries) == 3 * 94


@pytest.mark.parametrize("what, log, faults, code, why", [
    ("a full disk, the update a success", "/dev/full", None, 11, "No space left on device"),
    ("a full disk, the update failed", "/dev/full", "silent:start", 6, "No space left on device"),
])
def test_a_transcript_that_cannot_be_written_is_told_at_once_and_in_the_result(cli_sim, image, tmp_path, what, log,
                                                                              faults, code, why):
    path, payload = image
    result = run(cli_sim, "--json", "update", path, "--log", log, env=environment(tmp_path, faults=faults))

    assert result.returncode == code, (what, result.stderr)
    problem = f"cannot write the log file {log}: {why}; the transcript is incomplete"
    assert result.stderr.decode().splitlines()[0] == f"pelloran-cli: warning: {problem}", what
    events = json_events(result.stdout)
    assert events[-1]["transcript_error"] == problem and events[-1]["exit_code"] == code, what
    assert ((tmp_path / "received.bin").exists()) == (faults is None), "the update itself goes on"


@pytest.mark.parametrize("what, log, why", [
    ("a missing folder", "missing/run.log", "No such file or directory"),
    ("a folder", "logs", "Is a directory"),
    ("a pipe nobody reads", "log.fifo", "it is a pipe that nobody reads; start its reader first"),
    ("a socket", "log.socket", "it is a socket; a log goes to a file, a pipe or a terminal"),
    ("a device", "/dev/zero", "it is a device; a log goes to a file, a pipe or a terminal"),
])
def test_a_log_that_cannot_be_opened_names_why_before_anything_is_sent(cli_sim, image, tmp_path, what, log, why):
    path, _ = image
    (tmp_path / "logs").mkdir()
    os.mkfifo(tmp_path / "log.fifo")
    with socket.socket(socket.AF_UNIX) as listening:
        listening.bind(str(tmp_path / "log.socket"))
        result = run(cli_sim, "update", path, "--log", log, env=environment(tmp_path), cwd=tmp_path)

    assert result.returncode == 2, what
    assert result.stderr.decode() == f"pelloran-cli: cannot open the log file {tmp_path / log}: {why}\n", what
    assert wire(tmp_path) == []


def test_a_log_pipe_with_its_reader_gets_the_whole_transcript(cli_sim, image, tmp_path):
    path, payload = image
    fifo = tmp_path / "log.fifo"
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # its reader there from the start, as `cat log.fifo &`
    process = subprocess.Popen([cli_sim, "--quiet", "update", str(path), "--log", str(fifo)], env=environment(tmp_path),
                               stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
    taken = b""
    try:
        while True:
            try:
                chunk = os.read(reader, 65536)
            except BlockingIOError:
                chunk = None
            if chunk:
                taken += chunk
            elif process.poll() is not None and chunk == b"":
                break  # the writer gone, and all it wrote taken
            else:
                select.select([reader], [], [], 0.1)
                time.sleep(0.005)  # no writer yet reads as the end: wait for the program
    finally:
        os.close(reader)
        process.kill()
    result = process.wait()
    streamed = taken.decode().splitlines()

    assert result == 0, process.stderr.read()
    assert (tmp_path / "received.bin").read_bytes() == payload
    assert streamed[-1].endswith("result: exit 0 (success): Update succeed")


# Whatever becomes of its log or its standard output, the device gets the whole image:
# a reader that leaves (`--log >(head -c 3000)`, `| head -1`), a full disk.
@pytest.mark.parametrize("what, how, warning", [
    ("--log to a pipe whose reader leaves after 3000 bytes", "log-reader-leaves",
     "cannot write the log file /dev/fd/63: Broken pipe; the transcript is incomplete"),
    ("--log on a full disk", "log-full", "cannot write the log file /dev/full: No space left on device; the transcript is incomplete"),
    ("standard output read by head -1", "stdout-reader-leaves",
     "standard output cannot be written (Broken pipe); the command goes on without it"),
    ("standard output on a full disk", "stdout-full",
     "standard output cannot be written (No space left on device); the command goes on without it"),
])
@pytest.mark.parametrize("form", ["text", "json"])
def test_a_failing_log_or_output_never_stops_the_update(cli_sim, image, tmp_path, what, how, warning, form):
    path, payload = image
    env = environment(tmp_path, packet_size=16, delay_ms=2)
    command = [cli_sim, *(["--json"] if form == "json" else []), "update", str(path)]
    if how == "log-reader-leaves":
        process = subprocess.run(["bash", "-c", 'exec "$@" --log >(exec head -c 3000 >/dev/null)', "bash", *command],
                                 env=env, capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
        code, err = process.returncode, process.stderr
    elif how == "log-full":
        process = subprocess.run(command + ["--log", "/dev/full"], env=env, capture_output=True,
                                 stdin=subprocess.DEVNULL, timeout=120)
        code, err = process.returncode, process.stderr
    elif how == "stdout-full":
        with open("/dev/full", "wb") as full:
            process = subprocess.run(command, env=env, stdout=full, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, timeout=120)
        code, err = process.returncode, process.stderr
    else:
        process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL)
        try:
            process.stdout.readline()  # as `| head -1` does: one line, then the pipe closed
            process.stdout.close()
            err = process.stderr.read()
            code = process.wait(timeout=120)
        finally:
            process.kill()

    assert code == 11, (what, err)
    assert err.decode().splitlines()[0] == f"pelloran-cli: warning: {warning}", (what, err)
    assert (tmp_path / "received.bin").read_bytes() == payload, what
    assert wire(tmp_path)[-1] == "end" and len(wire(tmp_path)) == 2 + 94 + 1, what


def test_a_log_on_a_disk_that_fills_ends_with_a_whole_line(cli_sim, image, tmp_path):
    path, payload = image
    log = tmp_path / "update.log"
    limit = 5000  # the file may grow no larger: as a disk that fills mid-line

    def small_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails instead
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    result = subprocess.run([cli_sim, "update", str(path), "--log", str(log)], env=environment(tmp_path, packet_size=16),
                            capture_output=True, stdin=subprocess.DEVNULL, timeout=120, preexec_fn=small_files)

    assert result.returncode == 11, result.stderr
    assert result.stderr.decode().splitlines()[0] == \
        f"pelloran-cli: warning: cannot write the log file {log}: File too large; the transcript is incomplete"
    written = log.read_bytes()
    assert 0 < len(written) <= limit and written.endswith(b"\n"), "lines whole or absent, never half"
    assert transcript(log)[0] == f"update {path}"
    assert (tmp_path / "received.bin").read_bytes() == payload


@pytest.mark.parametrize("what, faults, code, message, reason, logged", [
    ("a packet refused four times", "nak:data:3:4", 5,
     "Update error: the device refused data packet 3 of 6 again (after 3 retries)",
     {"phase": "data", "packet": 3, "packets": 6, "retries": 3, "cause": "retries-exhausted"},
     ["retry after", "(the device's, not an acknowledgement: refused)"]),
    ("a silent start", "silent:start", 6, "Update timeout: no reply to the start message within 5 s",
     {"phase": "start", "packet": None, "packets": 6, "retries": 0, "cause": "silent"},
     ["time-out: no reply to the start message within 5000 ms"]),
])
def test_failures_end_in_their_exit_codes_with_their_reasons(cli_sim, image, tmp_path, what, faults, code, message,
                                                             reason, logged):
    path, _ = image
    log = tmp_path / "update.log"
    result = run(cli_sim, "--json", "update", path, "--log", log, env=environment(tmp_path, faults=faults))

    assert result.returncode == code, what
    assert result.stderr.decode() == f"pelloran-cli: {message}\n", what
    assert json_events(result.stdout)[-1]["reason"] == reason
    assert "Update succeed" not in result.stdout.decode()
    assert not (tmp_path / "received.bin").exists()
    assert "end" not in wire(tmp_path)
    entries = transcript(log)
    for text in logged:
        assert any(text in e for e in entries), (text, entries)
    assert entries[-1] == f"result: exit {code} ({message.split(':')[0].lower()}), cause {reason['cause']}: {message}", entries[-1]


# A device that restarts right after its last reply, its ports gone at once: that reply
# decides. With a reply delay the program often sees the ports gone before the reply.
@pytest.mark.parametrize("faults, delay_ms", [("restart:end", 0), ("restart:end", 100)])
def test_a_device_that_restarts_after_acknowledging_the_end_has_succeeded(cli_sim, image, tmp_path, faults, delay_ms):
    path, payload = image
    log = tmp_path / "update.log"
    result = run(cli_sim, "--json", "update", path, "--log", log,
                 env=environment(tmp_path, faults=faults, delay_ms=delay_ms))

    assert result.returncode == 0, result.stderr
    assert result.stderr == b""
    assert json_events(result.stdout)[-1] == {"event": "result", "exit_code": 0, "result": "success",
                                              "message": "Update succeed"}
    assert (tmp_path / "received.bin").read_bytes() == payload
    assert wire(tmp_path)[-1] == "end"
    assert transcript(log)[-1] == "result: exit 0 (success): Update succeed"


@pytest.mark.parametrize("faults, phases, packet, where", [
    # The next packet, whether it went out to the gone device before the watch looked or not.
    ("restart:data:2", ("data",), 3, "at data packet 3 of 6"),
    # The start message goes out only where the watch looked after the step.
    ("restart:handshake", ("handshake", "start"), None, None),
])
def test_a_device_that_restarts_after_another_reply_is_gone_at_the_next_message(cli_sim, image, tmp_path, faults,
                                                                                phases, packet, where):
    path, _ = image
    result = run(cli_sim, "--json", "update", path, env=environment(tmp_path, faults=faults))

    assert result.returncode == 5, result.stderr
    reason = json_events(result.stdout)[-1]["reason"]
    assert reason["cause"] == "device-gone" and reason["phase"] in phases and reason["packet"] == packet, reason
    message = result.stderr.decode()
    assert message.startswith("pelloran-cli: Update error: the device is gone (its port is no longer listed)"), message
    if where:
        assert message.rstrip().endswith(where), message
    assert "Update succeed" not in result.stdout.decode()
    assert not (tmp_path / "received.bin").exists()
    assert "end" not in wire(tmp_path)


def test_device_not_found(cli_sim, image, tmp_path):
    path, _ = image
    result = run(cli_sim, "--json", "update", path, env=environment(tmp_path, device=None))

    assert result.returncode == 4
    events = json_events(result.stdout)
    assert events[1] == {"event": "device", "ports": ["Demo Synth MIDI"], "outputs_found": [], "inputs_found": []}
    assert events[-1]["event"] == "result" and events[-1]["exit_code"] == 4
    assert result.stderr.decode().startswith("pelloran-cli: Device not found")


def test_a_chosen_device_must_name_itself_as_the_images(cli_sim, image, tmp_path):
    path, payload = image
    env = environment(tmp_path, device="Bench Unit")
    refused = run(cli_sim, "update", path, "--device", "Bench Unit", env=env)
    assert refused.returncode == 7, refused.stderr
    assert refused.stderr.decode().startswith('pelloran-cli: Wrong device: the device names itself "Bench Unit"')
    assert wire(tmp_path) == ["handshake"], "stopped before the start message"

    forced = run(cli_sim, "--json", "update", path, "--port", "Bench Unit MIDI", "--force-device", env=env)
    assert forced.returncode == 0, forced.stderr
    assert (tmp_path / "received.bin").read_bytes() == payload
    assert [e for e in json_events(forced.stdout) if e["event"] == "warning"][0]["message"].startswith(
        'the device names itself "Bench Unit"')
    assert forced.stderr.decode().startswith("pelloran-cli: warning: ")


def test_two_identical_devices_are_never_guessed_between(cli_sim, image, tmp_path):
    path, payload = image
    env = environment(tmp_path, count=2)
    refused = run(cli_sim, "update", path, env=env)
    assert refused.returncode == 8
    assert 'output 0 "Demo Synth MIDI", input 0' in refused.stdout.decode()
    assert 'output 1 "Demo Synth MIDI", input 1' in refused.stdout.decode()
    assert "--port" in refused.stderr.decode() and refused.stderr.count(b"\n") == 1
    assert wire(tmp_path, 1) == wire(tmp_path, 2) == []

    dry = run(cli_sim, "update", path, "--port", "1", "--dry-run", env=env)
    assert dry.returncode == 0, dry.stderr
    assert "nothing was sent" in dry.stdout.decode()
    assert wire(tmp_path, 1) == wire(tmp_path, 2) == []

    chosen = run(cli_sim, "update", path, "--port", "1", env=env)
    assert chosen.returncode == 0, chosen.stderr
    assert (tmp_path / "received.bin.2").read_bytes() == payload
    assert wire(tmp_path, 1) == [] and wire(tmp_path, 2)[-1] == "end"


def test_an_image_with_another_sha256_is_refused_before_anything_is_sent(cli_sim, image, tmp_path):
    path, payload = image
    sha256 = hashlib.sha256(path.read_bytes()).hexdigest()
    refused = run(cli_sim, "--json", "update", path, "--expect-sha256", "0" * 64, env=environment(tmp_path))
    assert refused.returncode == 3
    assert refused.stderr.decode().startswith(f"pelloran-cli: SHA-256 mismatch: expected {'0' * 64}, the image has {sha256}")
    assert [e["event"] for e in json_events(refused.stdout)] == ["image", "result"]
    assert wire(tmp_path) == []

    accepted = run(cli_sim, "update", path, "--expect-sha256", sha256.upper(), env=environment(tmp_path))
    assert accepted.returncode == 0, accepted.stderr
    assert (tmp_path / "received.bin").read_bytes() == payload


@pytest.mark.parametrize("what, content, verdict", [
    ("a wrong checksum", make_image(DEVICE, 1, 0, b"\x01\x02\x03", checksum=0), "checksum mismatch"),
    ("no payload", make_image(DEVICE, 1, 0, b""), "empty payload"),
])
@pytest.mark.parametrize("all_devices", [False, True])
def test_invalid_image_is_refused_before_any_port(cli_sim, tmp_path, what, content, verdict, all_devices):
    path = tmp_path / "bad.bin"
    path.write_bytes(content)
    result = run(cli_sim, "--json", "update", path, *(["--all"] if all_devices else []), env=environment(tmp_path))

    assert result.returncode == 3, what
    assert result.stderr.decode() == f"pelloran-cli: invalid image ({verdict}): {path}\n"
    assert json_events(result.stdout)[-1]["reason"]["cause"] == "invalid-image"
    assert wire(tmp_path) == []


@pytest.mark.parametrize("what, args, env_changes, code, reason, rows", [
    ("another SHA-256", ["--expect-sha256", "0" * 64], {}, 3,
     {"phase": "before-start", "packet": None, "packets": 0, "retries": 0, "cause": "sha256-mismatch"}, None),
    ("no device", [], {"PELLORAN_SIM_DEVICE": None}, 4,
     {"phase": "before-start", "packet": None, "packets": 0, "retries": 0, "cause": "not-found"}, None),
    ("every device refusing the start", [], {"PELLORAN_SIM_FAULTS": "nak:start", "PELLORAN_SIM_FAULTS_2": "nak:start"}, 5,
     {"phase": "start", "packet": None, "packets": 6, "retries": 0, "cause": "refused"}, None),
    # Each row with its device's own figures; the result with what they share, null for what they do not.
    ("each device refusing another packet for good", [],
     {"PELLORAN_SIM_FAULTS": "nak:data:2:4", "PELLORAN_SIM_FAULTS_2": "nak:data:4:4"}, 5,
     {"phase": "data", "packet": None, "packets": 6, "retries": 3, "cause": "retries-exhausted"},
     [{"phase": "data", "packet": 2, "packets": 6, "retries": 3, "cause": "retries-exhausted"},
      {"phase": "data", "packet": 4, "packets": 6, "retries": 3, "cause": "retries-exhausted"}]),
])
def test_all_ends_with_the_reason_of_its_failure(cli_sim, image, tmp_path, what, args, env_changes, code, reason, rows):
    path, _ = image
    env = environment(tmp_path, count=2)
    for key, value in env_changes.items():
        if value is None:
            env.pop(key)
        else:
            env[key] = value
    result = run(cli_sim, "--json", "update", path, "--all", *args, env=env)

    assert result.returncode == code, (what, result.stderr)
    events = json_events(result.stdout)
    assert events[-1]["reason"] == reason, what
    summary = next((e["devices"] for e in events if e["event"] == "summary"), [])
    assert [row["reason"] for row in summary] == (rows or [reason] * len(summary)), what


def test_json_is_one_event_a_line_to_the_result(cli_sim, image, tmp_path):
    path, payload = image
    result = run(cli_sim, "--json", "update", path, env=environment(tmp_path, packet_size=16))
    assert result.returncode == 0, result.stderr
    events = json_events(result.stdout)

    assert [e["event"] for e in events[:3]] == ["image", "device", "start"]
    data = path.read_bytes()
    assert events[0] == {"event": "image", "file": str(path), "device_names": DEVICE, "version": "1.3",
                         "payload_length": 1500, "file_size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
    assert events[2] == {"event": "start", "packet_size": 16, "packets": 94, "payload_length": 1500}
    progress = [e for e in events if e["event"] == "progress"]
    assert [e["event"] for e in events[3:-1]] == ["progress"] * len(progress)
    percents = [e["percent"] for e in progress]
    assert percents == sorted(percents) and percents[-1] == 100
    assert all(b - a <= 5 for a, b in zip([0] + percents, percents)), percents
    assert all(e["packets"] == 94 and e["bytes"] == 1500 for e in progress)
    assert progress[-1]["packets_done"] == 94 and progress[-1]["bytes_done"] == 1500
    assert events[-1] == {"event": "result", "exit_code": 0, "result": "success", "message": "Update succeed"}
    assert (tmp_path / "received.bin").read_bytes() == payload


@pytest.mark.parametrize("signal_number, code, result, why", [
    (signal.SIGINT, 130, "interrupted", "Interrupted"),
    (signal.SIGTERM, 143, "terminated", "Terminated"),
    (signal.SIGHUP, 129, "hung up", "Hung up"),
])
def test_a_signal_mid_transfer_stops_cleanly_without_the_end_message(cli_sim, image, tmp_path, signal_number, code,
                                                                    result, why):
    path, _ = image
    process = subprocess.Popen([cli_sim, "--json", "update", str(path)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               env=environment(tmp_path, packet_size=16, delay_ms=20))
    try:
        # Waits for the transfer to be under way, then presses Ctrl-C.
        for line in process.stdout:
            event = json_events(line)[0]
            if event["event"] == "progress" and event["packets_done"] >= 3:
                break
        process.send_signal(signal_number)
        rest, err = process.communicate(timeout=60)
    finally:
        process.kill()

    assert process.returncode == code
    events = json_events(rest)
    assert events[-1]["event"] == "result" and events[-1]["exit_code"] == code
    assert events[-1]["result"] == result
    # Where it stopped: the packet about to go out, of the transfer's 94.
    assert re.fullmatch(f"pelloran-cli: {why}: the update was stopped at data packet \\d+ of 94 before it finished\n",
                        err.decode()), err
    reason = events[-1]["reason"]
    assert (reason["phase"], reason["cause"], reason["packets"]) == ("data", "cancelled", 94)
    assert f"data packet {reason['packet']} of 94" in events[-1]["message"]
    sent = wire(tmp_path)
    assert "end" not in sent and sent[:2] == ["handshake", "start"]
    assert len(sent) < 2 + 94, "stopped mid-transfer"
    assert not (tmp_path / "received.bin").exists()


def test_a_signal_while_a_huge_image_is_read_is_acted_on_there(cli_sim, tmp_path):
    path = tmp_path / "huge.bin"
    ceiling = 256 * 1024 * 1024
    with open(path, "wb") as f:  # sparse zeros: a valid image at the ceiling, checksum 0
        f.write(image_header(DEVICE, 1, 0, ceiling, 0))
        f.truncate(48 + ceiling)
    log = tmp_path / "run.log"
    process = subprocess.Popen([cli_sim, "update", str(path), "--log", str(log)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=environment(tmp_path))
    try:
        # The first line is written once the handlers are in place, just before the image is read.
        deadline = time.monotonic() + 60
        while not (log.exists() and log.read_text()) and time.monotonic() < deadline:
            time.sleep(0.01)
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=60)
    finally:
        process.kill()

    assert process.returncode == 130
    assert err.decode() == "pelloran-cli: Interrupted: the update was stopped while the image was read; nothing was sent\n"
    assert wire(tmp_path) == []


def test_all_updates_every_device_at_once_and_a_failure_stays_its_own(cli_sim, image, tmp_path):
    path, payload = image
    env = environment(tmp_path, count=3, packet_size=64, delay_ms=5)
    env["PELLORAN_SIM_FAULTS_2"] = "nak:data:3:4"   # refuses a packet for good
    env["PELLORAN_SIM_FAULTS_3"] = "vanish:data:5"  # unplugged mid-transfer
    log = tmp_path / "bench.log"
    result = run(cli_sim, "--json", "update", path, "--all", "--log", log, env=env)

    assert result.returncode == 9, result.stderr
    events = json_events(result.stdout)
    assert events[0]["event"] == "image" and "port" not in events[0], "the image is told once"
    for port in (0, 1, 2):
        mine = [e for e in events if e.get("port") == port]
        assert mine[0]["event"] == "device" and mine[-1]["event"] == "result", port
        assert all(e["port_name"] == "Demo Synth MIDI" for e in mine)
    summary = [e for e in events if e["event"] == "summary"][0]
    assert [(d["port"], d["result"]) for d in summary["devices"]] == \
        [(0, "success"), (1, "update error"), (2, summary["devices"][2]["result"])]
    assert summary["devices"][2]["exit_code"] in (5, 6), "the unplugged device fails on its own"
    assert "the device is gone" in summary["devices"][2]["message"], summary["devices"][2]
    assert summary["devices"][1]["message"] == "Update error: the device refused data packet 3 of 24 again (after 3 retries)"
    assert summary["updated"] == 1
    assert "reason" not in summary["devices"][0], "a success has no reason"
    assert summary["devices"][1]["reason"] == {"phase": "data", "packet": 3, "packets": 24, "retries": 3,
                                               "cause": "retries-exhausted"}
    assert summary["devices"][2]["reason"]["cause"] == "device-gone"
    assert events[-1] == {"event": "result", "exit_code": 9, "result": "some devices failed",
                          "message": "1 of 3 devices updated",
                          "reason": {"phase": None, "packet": None, "packets": None, "retries": None,
                                     "cause": "some-devices-failed"}}
    assert (tmp_path / "received.bin").read_bytes() == payload
    assert not (tmp_path / "received.bin.2").exists() and not (tmp_path / "received.bin.3").exists()
    assert "end" not in wire(tmp_path, 2) and "end" not in wire(tmp_path, 3)
    # Every device's line names its port, the window program's own lines among them.
    entries = transcript(log, device_tags=True)
    shared = [e for e in entries if not e.startswith("[output ")]
    assert [e.split(" ")[0] for e in shared] == ["update", "image:", "scan:", "result:"], shared
    assert sum(e.startswith("[output 0] Send Data, index: ") for e in entries) == 24


def test_all_in_plain_text_names_each_port_and_ends_with_a_summary(cli_sim, image, tmp_path):
    path, payload = image
    result = run(cli_sim, "update", path, "--all", env=environment(tmp_path, count=2, packet_size=256))

    assert result.returncode == 0, result.stderr
    lines = result.stdout.decode().splitlines()
    assert lines[0].startswith(f"Image {path}: ")
    assert "[output 0] Port Demo Synth MIDI: output found, input found" in lines
    assert "[output 1] Update succeed" in lines
    assert lines[-4:] == ["Summary: 2 of 2 devices updated",
                          "  output 0  Demo Synth MIDI       success        Update succeed",
                          "  output 1  Demo Synth MIDI       success        Update succeed",
                          "2 of 2 devices updated"]
    assert (tmp_path / "received.bin").read_bytes() == (tmp_path / "received.bin.2").read_bytes() == payload
