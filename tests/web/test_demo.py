# SPDX-License-Identifier: GPL-3.0-or-later
"""The page's demo mode (?demo): a --log transcript chosen on the page becomes the device,
played by the core's recorded device compiled into the WebAssembly. Each recording of
tests/recordings gives its recorded result and the recorded messages; an image the
recording did not update names the first message where the two part; a transcript of an
older build, one of another format and one cut short are refused or read with a sentence."""

import base64
import hashlib
import os

import pytest

from harness.browser import PATIENCE_MS, assert_accessible
from harness.firmware import expected_packets, make_image, payload_of
from recordings.cases import CASES, FOLDER, IMAGE

UNPLUGGED = "The device was unplugged during the update. Plug it back in, then update it again."

with open(IMAGE, "rb") as f:
    DEMO_IMAGE = f.read()


def read_recording(case_file):
    with open(os.path.join(FOLDER, case_file), encoding="utf-8") as f:
        return f.read()


def messages_sent(text):
    """The program's messages in a transcript of one run: its "sent" lines."""
    return sum(1 for line in text.splitlines() if "] sent     " in line)


def open_demo(open_browser, site, query="speed=max", url=None, **settings):
    browser = open_browser(**settings)
    browser.goto((url or site.url) + "?demo" + ("&" + query if query else ""))
    browser.wait_for("!document.getElementById('demo').hidden && window.createPelloranCore")
    return browser


def choose_transcript(browser, name, text):
    data = text.encode("utf-8") if isinstance(text, str) else text
    browser.call("setFiles", selector="#transcript-input",
                 files=[{"name": name, "base64": base64.b64encode(data).decode("ascii")}])
    browser.wait_for(f"document.getElementById('demo-message').textContent.indexOf({name!r}) >= 0")
    return browser.text("#demo-message")


def update(browser, image=DEMO_IMAGE):
    browser.choose("demo-firmware.bin", image)
    browser.wait_for("!document.getElementById('update').disabled")
    browser.click("#update")
    browser.wait_for("document.getElementById('result').open", PATIENCE_MS)


# Every recording with no delays; the one with MIDI clock between its replies also with its
# recorded delays, and with them doubled (speed 0.5).
SPEEDS = [(case, "speed=max") for case in CASES] + \
         [(case, query) for case in CASES if case.file == "clock-in-replies.log" for query in ("", "speed=0.5")]


@pytest.mark.parametrize("case, query", SPEEDS, ids=lambda v: v.file if hasattr(v, "file") else v or "recorded-speed")
def test_each_recording_gives_its_recorded_result_and_sees_its_messages(open_browser, site, case, query):
    text = read_recording(case.file)
    browser = open_demo(open_browser, site, query)
    loaded = choose_transcript(browser, case.file, text)
    result_line = [line for line in text.splitlines() if "] result: " in line][-1]
    assert loaded.endswith("Recorded: " + result_line.split("] ", 1)[1])
    assert "messages to port Demo Synth MIDI" in loaded
    browser.wait_for_text("#midi-message", "MIDI ready.")

    update(browser)
    assert browser.evaluate("document.getElementById('demo-image').hidden")

    assert browser.text("#result-message .outcome") == case.box
    gone = case.cause == "device-gone"
    assert browser.evaluate("document.querySelector('#result-message .detail')?.textContent ?? ''") == \
        (UNPLUGGED if gone else "")
    said = "The page sent all %d messages as recorded%s." % (
        messages_sent(text), ", and the device went away as it did" if gone else "")
    assert browser.text("#result-message .replay") == said
    assert browser.text("#demo-replay") == said


def another_first_byte(payload):
    return bytes([payload[0] ^ 0x01]) + payload[1:]


def first_packet_checksum(payload):
    packet = expected_packets(payload, 256)[0].split()
    return packet[-3][1] + packet[-2][1]


DEMO_PAYLOAD = payload_of(DEMO_IMAGE)
SUCCESS = read_recording("success.log")
START_LINE = next(n for n, line in enumerate(SUCCESS.splitlines(), 1) if "] sent     f0 7e 48 02" in line)
PACKET_LINE = next(n for n, line in enumerate(SUCCESS.splitlines(), 1) if "(data packet, index byte 0," in line)
RECORDED_SHA256 = hashlib.sha256(DEMO_IMAGE).hexdigest()  # the image every recording updated
RECORDED_START = "f0 7e 48 02 07 00 01 07 00 00 00 00 01 08 00 00 00 00 00 00 f7"


@pytest.mark.parametrize("payload, outcome, parting", [
    # The same length, another first byte: the handshake and the start agree, packet 0 does not;
    # its resends go unanswered too.
    (another_first_byte(DEMO_PAYLOAD), "Update error",
     "Message 3 parts from the recording (another checksum): the recording has data packet, index byte 0, "
     f"checksum 0x{first_packet_checksum(DEMO_PAYLOAD)}, 520 bytes (its line {PACKET_LINE}), and the page sent data "
     f"packet, index byte 0, checksum 0x{first_packet_checksum(another_first_byte(DEMO_PAYLOAD))}, 520 bytes."),
    # A shorter image announces another length in its start message.
    (DEMO_PAYLOAD[:5000], "Update timeout",
     f"Message 2 parts from the recording (other bytes): the recording has start {RECORDED_START} (its line {START_LINE}), "
     "and the page sent start f0 7e 48 02 08 08 01 03 00 00 00 00 01 04 00 00 00 00 00 00 f7."),
], ids=["another-payload", "another-length"])
def test_an_image_the_recording_did_not_update_names_the_first_message_where_they_part(open_browser, site, payload, outcome,
                                                                                       parting):
    browser = open_demo(open_browser, site)
    choose_transcript(browser, "success.log", SUCCESS)
    browser.choose("other.bin", make_image("Demo Synth", 1, 2, payload))
    browser.wait_for_text("#demo-image", "This is not the image the transcript recorded (SHA-256 " + RECORDED_SHA256
                          + "): the replay parts from the recording at the first message that differs.")
    update(browser, make_image("Demo Synth", 1, 2, payload))

    # The recorded device answers nothing more: the page's time-outs end the update.
    assert browser.text("#result-message .outcome") == outcome
    assert browser.text("#result-message .replay") == parting
    assert browser.text("#demo-replay") == parting


def test_the_parting_is_said_in_chinese(open_browser, site, chinese):
    browser = open_demo(open_browser, site, locale="zh-CN")
    choose_transcript(browser, "success.log", SUCCESS)
    update(browser, make_image("Demo Synth", 1, 2, DEMO_PAYLOAD[:5000]))

    start = chinese["start %1"]
    said = (chinese["Message %1 parts from the recording (%2): the recording has %3 (its line %4), and the page sent %5."]
            .replace("%1", "2").replace("%2", chinese["other bytes"])
            .replace("%3", start.replace("%1", RECORDED_START)).replace("%4", str(START_LINE))
            .replace("%5", start.replace("%1", "f0 7e 48 02 08 08 01 03 00 00 00 00 01 04 00 00 00 00 00 00 f7")))
    assert browser.text("#result-message .outcome") == chinese["Update timeout"]
    assert browser.text("#result-message .replay") == said


SUCCESS_LINES = SUCCESS.splitlines(keepends=True)
OLD_FORMAT = "".join(line.split("  ", 1)[0] + "  " + line.split("  ", 2)[2] for line in SUCCESS_LINES)


@pytest.mark.parametrize("name, text, query, sentence", [
    ("old.log", OLD_FORMAT, "",
     "Transcript refused: old.log is not a transcript this version replays: it has no line of transcript format 2. "
     "A transcript of an older pelloran-cli has no run tags; record the update again with this one."),
    ("newer.log", SUCCESS.replace("transcript format 2", "transcript format 3"), "",
     "Transcript refused: newer.log: run 2e3aff is in transcript format 3; this version replays format 2."),
    ("empty.log", "", "",
     "Transcript refused: empty.log holds no transcript lines. Choose the file that pelloran-cli --log wrote."),
    ("middle.log", "".join(SUCCESS_LINES[4:]), "",
     "Transcript refused: middle.log: run 2e3aff has no version line, so its start is missing. "
     "Send the whole run, from its first line."),
    ("all.log", SUCCESS + SUCCESS.replace("[output 2]", "[output 3]").split("\n", 1)[1], "",
     "Transcript refused: all.log: run 2e3aff updated 2 devices (outputs 2, 3); the page replays a run of one device. "
     "Replay it with pelloran-cli-sim, which chooses the device with PELLORAN_SIM_REPLAY_OUTPUT."),
    # Cut after the handshake's reply, the result gone: read, and played as far as it goes.
    ("cut.log", "".join(SUCCESS_LINES[:11]), "",
     "cut.log: run 2e3aff, 1 messages to port Demo Synth MIDI, for the image with SHA-256 "
     f"{RECORDED_SHA256}. cut.log: run 2e3aff stops before its result "
     "(the transcript was cut short after line 11). It is replayed up to its message 1."),
    ("half.log", SUCCESS + SUCCESS_LINES[5][:30], "",
     "half.log: run 2e3aff, 27 messages to port Demo Synth MIDI, for the image with SHA-256 "
     f"{RECORDED_SHA256}. Recorded: result: exit 0 (success): Update "
     "succeed half.log: its last line is cut short and was left out."),
    ("success.log", SUCCESS, "speed=fast",
     "success.log: run 2e3aff, 27 messages to port Demo Synth MIDI, for the image with SHA-256 "
     f"{RECORDED_SHA256}. Recorded: result: exit 0 (success): Update "
     "succeed The speed fast is not one the demo takes (a number above 0, or max): the recording plays at its own speed."),
], ids=["older-build", "newer-format", "empty", "start-missing", "several-devices", "cut-short", "last-line-cut", "bad-speed"])
def test_a_transcript_is_read_or_refused_with_a_sentence(open_browser, site, name, text, query, sentence):
    browser = open_demo(open_browser, site, query)
    assert choose_transcript(browser, name, text) == sentence
    refused = sentence.startswith("Transcript refused")
    assert browser.evaluate("document.getElementById('demo-message').classList.contains('problem')")
    # A refused transcript plugs in no device.
    assert browser.evaluate("document.getElementById('midi-message').textContent") == "MIDI ready."
    browser.choose("demo-firmware.bin", DEMO_IMAGE)
    expected = "Device not connected: Demo Synth MIDI" if refused else "Device connected: Demo Synth MIDI"
    browser.wait_for_text("#midi-message", expected)


def test_a_transcript_dropped_is_taken_and_the_demo_is_accessible(open_browser, site):
    browser = open_demo(open_browser, site)
    assert_accessible(browser, "demo mode, no transcript")
    browser.drop([("bench.log", SUCCESS.encode("utf-8"))])
    browser.wait_for("document.getElementById('demo-message').textContent.startsWith('bench.log: run 2e3aff')")
    # Heard through the page's one live region.
    browser.wait_for("document.getElementById('announcer').textContent.indexOf('bench.log: run 2e3aff') >= 0")
    update(browser)
    assert browser.text("#result-message .outcome") == "Update succeed"
    assert_accessible(browser, "demo mode, the result")
    browser.press("Enter")
    browser.wait_for("!document.getElementById('result').open")

    # Each update plays the recording from its start again.
    browser.click("#update")
    browser.wait_for("document.getElementById('result').open", PATIENCE_MS)
    assert browser.text("#result-message .replay") == "The page sent all 27 messages as recorded."


def test_the_single_file_from_disk_replays_a_transcript(open_browser, site, single_file):
    text = read_recording("refused-then-success.log")
    browser = open_demo(open_browser, site, url="file://" + single_file)
    choose_transcript(browser, "refused-then-success.log", text)
    update(browser)
    assert browser.text("#result-message .outcome") == "Update succeed"
    assert browser.text("#result-message .replay") == "The page sent all %d messages as recorded." % messages_sent(text)
