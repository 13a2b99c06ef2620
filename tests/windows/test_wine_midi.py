# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows programs over Wine's MIDI driver, on the operating system's MIDI
emulated in user space (tests/harness/virtual_midi, from the Linux release tree),
with the device a process of its own streaming MIDI clock and Active Sensing,
connected as Linux shows a USB device: pelloran-cli.exe (also with clock bytes
inside the replies, also without a display) and one whole update in Pelloran.exe."""

import pytest

from harness.firmware import DEVICE, SAMPLE_PAYLOAD as PAYLOAD, make_image
from harness.virtual_midi import emulated_device
from harness.wine import WineProgram, end_programs, windows_path
from harness.winpanel import WinePanel, program_windows

# Under Wine 8 a process whose ALSA MIDI driver found a port ends with Linux status -11
# in most runs, after the program has ended with its own exit code; a winmm program that
# only lists the ports does the same. The fault is Wine's, not the sequencer's: at
# ExitProcess the server stops every other thread with SIGQUIT, and the driver's
# notification thread ("winealsa_midi_notify") is then always waiting in
# pthread_cond_wait, in the driver's alsa_midi_notify_wait, on a condition of Wine's own.
# Its handler (abort_thread, signal_exit_thread) moves the stack pointer back to the
# thread's exit frame and calls pthread_exit, whose unwinding runs the clean-up handler
# pthread_cond_wait registered further down the stack, in memory the unwinding itself
# has overwritten by then: a call into the stack. The thread ends only when winmm frees
# the driver, at its DLL detach, after that stop, so no call of the program avoids it.
# Wine's server holds the exit code from the start of ExitProcess: the programs are
# started by a Windows program (winlaunch), as a command prompt would start them, and
# their exit codes are required exactly. pelloran-cli.exe ends itself with
# TerminateProcess under Wine, which leaves at once, so a Linux script that starts it
# with wine gets its code too.


@pytest.fixture()
def image(tmp_path):
    path = tmp_path / "synth-v1.3.bin"
    path.write_bytes(make_image(DEVICE, 1, 3, PAYLOAD))
    return path


def midi_settings(sequencer):
    """What a Wine program needs to reach the broker, with Wine's ALSA driver on."""
    env = sequencer.env({})
    return dict(LD_PRELOAD=env["LD_PRELOAD"], PELLORAN_VSEQ_SOCKET=env["PELLORAN_VSEQ_SOCKET"],
                WINEDLLOVERRIDES="mscoree,mshtml=")


@pytest.mark.parametrize("what, options", [
    ("clock well apart from replies", dict(clock_bpm=120)),
    ("clock bytes inside and beside every reply", dict(clock_bpm=1000, link="din")),
])
def test_cli_exe_updates_a_usb_device(wine, cli_exe, build_dir, image, tmp_path, what, options):
    received = tmp_path / "received.bin"
    settings = dict(link="usb", active_sensing=True, packet_size=64, received=received)
    settings.update(options)
    with emulated_device(build_dir, DEVICE, **settings) as (midi, device):
        listed = wine.run_console(cli_exe, "ports", env=midi_settings(midi), windows_caller=True)
        code, out, err = wine.run_console(cli_exe, "update", windows_path(image), env=midi_settings(midi),
                                          windows_caller=True)

    assert listed[0] == 0, (what, listed)
    # Midi Through, which every Linux system has, comes first and keeps its name.
    assert listed[1].splitlines() == ["Outputs:", "   0  Midi Through Port-0", "   1  Demo Synth MIDI",
                                      "Inputs:", "   0  Midi Through Port-0", "   1  Demo Synth MIDI"], (what, listed)
    assert code == 0, (what, out, err, device.errors())
    assert out.splitlines()[-1] == "Update succeed", what
    assert received.read_bytes() == PAYLOAD, what


def test_cli_exe_never_takes_another_device_for_it(wine, cli_exe, build_dir, image):
    with emulated_device(build_dir, "Demo Synth 2", link="usb", clock_bpm=120) as (midi, _):
        listed = wine.run_console(cli_exe, "ports", env=midi_settings(midi), windows_caller=True)
        code, _, err = wine.run_console(cli_exe, "update", windows_path(image), env=midi_settings(midi),
                                        windows_caller=True)

    # A name too long for Wine's "<client> - <port>" is listed in the same form as a short one.
    assert listed[:2] == (0, "Outputs:\n   0  Midi Through Port-0\n   1  Demo Synth 2 MIDI\n"
                             "Inputs:\n   0  Midi Through Port-0\n   1  Demo Synth 2 MIDI\n"), listed
    assert code == 4, err
    # Wine's own ALSA complaints (no sound card) come first.
    assert err.splitlines()[-1] == "pelloran-cli: Device not found (ports looked for: Demo Synth MIDI)"


def test_a_linux_script_gets_the_cli_exes_own_exit_code(wine, cli_exe, build_dir, image):
    # Started by wine itself, as a Linux script starts it. Wine's MIDI driver starts a
    # thread as the ports are first listed; a process ended while that thread waits
    # faults on the way out unless the program ends the thread first, and the fault came
    # in about one run of six: so many runs, each with its own code.
    # Wine's error channels print nothing in a run that goes well and say why one ended
    # early: without its preloader, about one start in three thousand on a loaded machine
    # died with exit 1 or 66 and no other word ("failed to map the shared user data").
    runs = 20
    diagnostics = dict(WINEDEBUG="-all,err+all")
    with emulated_device(build_dir, "Demo Synth 2", link="usb", clock_bpm=120) as (midi, _):
        ran = [(args[0], *wine.run_console(cli_exe, *args, env=dict(midi_settings(midi), **diagnostics)))
               for args in (("ports",), ("update", windows_path(image))) for _ in range(runs)]

    codes = [code for _, code, _, _ in ran]
    # What Wine and the program said in a run that ended otherwise, to tell why.
    odd = [(command, code, out[-300:], err[-1500:]) for (command, code, out, err), wanted in zip(ran, [0] * runs + [4] * runs)
           if code != wanted]
    assert codes == [0] * runs + [4] * runs, odd


def test_cli_exe_without_a_display_fails_at_once_and_sends_nothing(wine, cli_exe, build_dir, image):
    # The framework's message loop needs a window, which Wine cannot make without an
    # X display: no time-out would ever fire.
    with emulated_device(build_dir, DEVICE, link="usb", clock_bpm=120) as (midi, device):
        code, out, err = wine.run_console(cli_exe, "update", windows_path(image), env=dict(midi_settings(midi), DISPLAY=""),
                                          windows_caller=True)
        stats = device.stop()

    assert code == 5, (out, err)
    assert err.splitlines()[-1] == ("pelloran-cli: Update error (the program's message loop cannot run here: on Windows "
                                    "it needs a desktop, under Wine an X display); nothing was sent")
    assert stats["handshakes"] == 0


def test_window_program_updates_a_usb_device(xserver, wine, exe, window_title, screenshots_dir, build_dir, image,
                                             tmp_path):
    received = tmp_path / "received.bin"
    with emulated_device(build_dir, DEVICE, link="usb", packet_size=64, clock_bpm=120, active_sensing=True,
                         received=received) as (midi, device):
        program = WineProgram(xserver, wine, wine.launch_exe, ("redirected", windows_path(exe)), lang="en_US.UTF-8",
                              **midi_settings(midi))
        try:
            panel = WinePanel(program, window_title, screenshots_dir=screenshots_dir)
            panel.choose_file(image)
            panel.click_update()
            box = panel.wait_for_info(timeout=60)
            panel.wait_for_info_text(box, "Update succeed")
            panel.dismiss_info(box)
            code = panel.quit()
            errors = program.wine_errors()
        finally:
            end_programs([program], program_windows(window_title))
        stats = device.stop()

    assert code == 0, errors
    assert received.read_bytes() == PAYLOAD
    assert stats["taken"] == 24 and stats["refused"] == 0
