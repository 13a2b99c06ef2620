# SPDX-License-Identifier: GPL-3.0-or-later
"""pelloran-cli update end to end against the simulated device: every result and
its exit code, the device's view of the wire, and a clean stop on Ctrl-C."""

import signal
import subprocess

import pytest

from harness.cli import environment, json_events, run, wire
from harness.firmware import DEVICE, expected_log, make_image


@pytest.fixture()
def image(tmp_path):
    payload = bytes((i * 37 + 11) & 0xFF for i in range(1500))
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
    assert lines[0] == "Port Demo Synth MIDI: output found, input found"
    assert lines[1] == "Sending 1500 bytes in 24 packets of 64 bytes"
    assert "Progress: 100% (24/24 packets)" in lines
    assert lines[-1] == "Update succeed"
    # The window program's log lines, in the log file and nowhere else.
    assert log.read_text().splitlines() == expected_log(payload, 64)
    assert "Send Data" not in result.stdout.decode()


@pytest.mark.parametrize("what, faults, code, message", [
    ("a packet refused four times", "nak:data:3:4", 5, "Update error"),
    ("a silent start", "silent:start", 6, "Update timeout"),
])
def test_failures_end_in_their_exit_codes(cli_sim, image, tmp_path, what, faults, code, message):
    path, _ = image
    result = run(cli_sim, "update", path, env=environment(tmp_path, faults=faults))

    assert result.returncode == code, what
    assert result.stderr.decode() == f"pelloran-cli: {message}\n", what
    assert "Update succeed" not in result.stdout.decode()
    assert not (tmp_path / "received.bin").exists()
    assert "end" not in wire(tmp_path)


def test_device_not_found(cli_sim, image, tmp_path):
    path, _ = image
    result = run(cli_sim, "--json", "update", path, env=environment(tmp_path, device=None))

    assert result.returncode == 4
    events = json_events(result.stdout)
    assert events[0] == {"event": "device", "ports": ["Demo Synth MIDI"], "outputs_found": [], "inputs_found": []}
    assert events[-1]["event"] == "result" and events[-1]["exit_code"] == 4
    assert result.stderr.decode().startswith("pelloran-cli: Device not found")


def test_a_chosen_device_replaces_the_one_the_image_names(cli_sim, image, tmp_path):
    path, payload = image
    result = run(cli_sim, "update", path, "--device", "Bench Unit",
                 env=environment(tmp_path, device="Bench Unit"))
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "received.bin").read_bytes() == payload


def test_invalid_image_is_refused_before_any_port(cli_sim, tmp_path):
    path = tmp_path / "bad.bin"
    path.write_bytes(make_image(DEVICE, 1, 0, b"\x01\x02\x03", checksum=0))
    result = run(cli_sim, "update", path, env=environment(tmp_path))

    assert result.returncode == 3
    assert result.stderr.decode() == f"pelloran-cli: invalid image (checksum mismatch): {path}\n"
    assert wire(tmp_path) == []


def test_json_is_one_event_a_line_to_the_result(cli_sim, image, tmp_path):
    path, payload = image
    result = run(cli_sim, "--json", "update", path, env=environment(tmp_path, packet_size=16))
    assert result.returncode == 0, result.stderr
    events = json_events(result.stdout)

    assert [e["event"] for e in events[:2]] == ["device", "start"]
    assert events[1] == {"event": "start", "packet_size": 16, "packets": 94, "payload_length": 1500}
    progress = [e for e in events if e["event"] == "progress"]
    assert [e["event"] for e in events[2:-1]] == ["progress"] * len(progress)
    percents = [e["percent"] for e in progress]
    assert percents == sorted(percents) and percents[-1] == 100
    assert all(b - a <= 5 for a, b in zip([0] + percents, percents)), percents
    assert all(e["packets"] == 94 and e["bytes"] == 1500 for e in progress)
    assert progress[-1]["packets_done"] == 94 and progress[-1]["bytes_done"] == 1500
    assert events[-1] == {"event": "result", "exit_code": 0, "result": "success", "message": "Update succeed"}
    assert (tmp_path / "received.bin").read_bytes() == payload


def test_ctrl_c_mid_transfer_stops_cleanly_without_the_end_message(cli_sim, image, tmp_path):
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
        process.send_signal(signal.SIGINT)
        rest, err = process.communicate(timeout=60)
    finally:
        process.kill()

    assert process.returncode == 130
    events = json_events(rest)
    assert events[-1]["event"] == "result" and events[-1]["exit_code"] == 130
    assert events[-1]["result"] == "interrupted"
    assert err.decode().startswith("pelloran-cli: Interrupted")
    sent = wire(tmp_path)
    assert "end" not in sent and sent[:2] == ["handshake", "start"]
    assert len(sent) < 2 + 94, "stopped mid-transfer"
    assert not (tmp_path / "received.bin").exists()
