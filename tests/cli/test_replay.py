# SPDX-License-Identifier: GPL-3.0-or-later
"""A transcript replayed as the device (PELLORAN_SIM_REPLAY of pelloran-cli-sim): the
recordings of tests/recordings give their recorded result, a transcript just written
gives back its own, and a program that parts from the recording is told where."""

import pathlib
import re

import pytest

from harness.cli import environment, json_events, run
from recordings.cases import CASES, IMAGE


def replaying(tmp_path, recording, speed="max", **settings):
    env = environment(tmp_path, device=None)
    env.update(PELLORAN_SIM_REPLAY=str(recording), PELLORAN_SIM_REPLAY_SPEED=speed)
    env.update({f"PELLORAN_SIM_REPLAY_{k.upper()}": str(v) for k, v in settings.items()})
    return env


def played_whole(stderr):
    """The device's word that every message was the one recorded."""
    return re.search(r"PelloranSim: replay: all \d+ messages as recorded", stderr.decode()) is not None


def recorded_result(log):
    """The exit code and cause a transcript's result line gives."""
    line = [line for line in log.read_text().splitlines() if "result: exit " in line][-1]
    found = re.search(r"result: exit (\d+) \([^)]*\)(?:, cause ([a-z-]+))?", line)
    return int(found.group(1)), found.group(2) or ""


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.file)
def test_each_recording_gives_its_recorded_result(cli_sim, tmp_path, case):
    done = run(cli_sim, "--json", "update", IMAGE, env=replaying(tmp_path, case.path))
    result = json_events(done.stdout)[-1]

    assert done.returncode == case.exit_code, done.stderr
    assert result.get("reason", {}).get("cause", "") == case.cause
    assert played_whole(done.stderr), done.stderr
    assert (done.returncode, result.get("reason", {}).get("cause", "")) == recorded_result(pathlib.Path(case.path))


@pytest.mark.parametrize("faults", ["", "nak:data:3:1", "nak:data:3:4", "wrong:handshake", "echo:start", "twice:data:2",
                                    "vanish:data:4", "noise:data:1,garbage:handshake"])
def test_a_transcript_just_written_replays_to_the_same_result(cli_sim, tmp_path, faults):
    log = tmp_path / "bench.log"
    recorded = run(cli_sim, "update", IMAGE, "--log", log, env=environment(tmp_path, faults=faults, delay_ms=1))
    replayed = run(cli_sim, "update", IMAGE, env=replaying(tmp_path, log))

    assert recorded_result(log)[0] == recorded.returncode
    assert replayed.returncode == recorded.returncode, replayed.stderr
    # The same sentence for the same end (the device's own lines before it).
    assert replayed.stderr.decode().endswith(recorded.stderr.decode()), (recorded.stderr, replayed.stderr)
    assert played_whole(replayed.stderr), replayed.stderr


def test_another_image_is_told_where_it_parts_from_the_recording(cli_sim, tmp_path):
    other = tmp_path / "other.bin"
    raw = tmp_path / "other.raw"
    raw.write_bytes(bytes(range(256)) * 20)
    assert run(cli_sim, "pack", raw, other, "--devices", "Demo Synth", "--version", "1.2").returncode == 0
    done = run(cli_sim, "update", other, env=replaying(tmp_path, CASES[0].path))

    assert done.returncode == 6, done.stderr
    said = done.stderr.decode()
    assert ("PelloranSim: replay: message 2 parts from the recording (other bytes): expected start "
            "f0 7e 48 02 07 00 01 07 00 00 00 00 01 08 00 00 00 00 00 00 f7 (line 12), received start "
            "f0 7e 48 02 00 00 01 04 00 00 00 00 01 04 00 00 00 00 00 00 f7") in said, said
    assert not played_whole(done.stderr)


def test_a_run_of_several_devices_is_replayed_one_device_at_a_time(cli_sim, tmp_path):
    log = tmp_path / "bench.log"
    env = environment(tmp_path, count=2)
    env["PELLORAN_SIM_FAULTS_2"] = "nak:data:3:4"
    assert run(cli_sim, "update", IMAGE, "--all", "--log", log, env=env).returncode == 9

    unchosen = run(cli_sim, "update", IMAGE, env=replaying(tmp_path, log))
    second = run(cli_sim, "--json", "update", IMAGE, env=replaying(tmp_path, log, output=1))

    assert unchosen.returncode == 2
    assert re.fullmatch(rf"PelloranSim: {log}: run [0-9a-f]{{6}} updated 2 devices \(outputs 0, 1\); choose one to replay\n",
                        unchosen.stderr.decode())
    assert second.returncode == 5
    assert json_events(second.stdout)[-1]["reason"]["cause"] == "retries-exhausted"


def test_an_old_a_cut_short_and_a_special_transcript_are_read_or_refused_with_a_sentence(cli_sim, tmp_path):
    lines = open(CASES[0].path).read().splitlines(keepends=True)
    # Format 1, as an older pelloran-cli wrote it: no run tags, no version line.
    old = tmp_path / "old.log"
    old.write_text("".join(re.sub(r"  run [0-9a-f]{6}  (\[output \d+\] )?", "  ", line) for line in lines[1:]))
    # Cut short in the middle of the data packets, its last line in half.
    cut = tmp_path / "cut.log"
    sent = [n for n, line in enumerate(lines) if " sent " in line]
    cut.write_text("".join(lines[:sent[10]]) + lines[sent[10]][:90])

    refused = run(cli_sim, "update", IMAGE, env=replaying(tmp_path, old))
    folder = run(cli_sim, "update", IMAGE, env=replaying(tmp_path, tmp_path))
    shortened = run(cli_sim, "update", IMAGE, env=replaying(tmp_path, cut))

    assert refused.returncode == 2
    assert refused.stderr.decode() == (f"PelloranSim: {old} is not a transcript this version replays: it has no line of transcript "
                                       "format 2 (a transcript of an older pelloran-cli has no run tags; record it again with this one)\n")
    assert folder.returncode == 2
    assert folder.stderr.decode() == f"PelloranSim: the transcript {tmp_path} is not a regular file\n"
    # Replayed up to where it stops; the device then says the recording has no more.
    said = shortened.stderr.decode()
    assert re.search(rf"PelloranSim: {cut}: run [0-9a-f]{{6}} stops before its result \(the transcript was cut short after line \d+\); "
                     r"replayed up to its message 10\n", said), said
    assert "replay: message 11 parts from the recording: the recording ends after message 10, received data packet, index byte 8" in said
    assert shortened.returncode == 5
