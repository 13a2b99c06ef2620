# SPDX-License-Identifier: GPL-3.0-or-later
"""What the Python tests, the benchmarks and the example script share.

    project    where things are: the source tree, the programs in a build tree,
               the version a tree was built as and the window title it gives
    x11        a private Xvfb, programs started in it, their windows found,
               clicked, closed and photographed
    wine       the Windows build under Wine in that X server
    firmware   an independent image writer and reading of the wire
    panel      the Linux panel driven as a person does; winpanel, under Wine
    cli        pelloran-cli run through pipes or on a pseudo-terminal
    virtual_midi  the operating system's MIDI in user space (sequencer broker and
               preload) and the device as a process on it; sequencer_probe writes
               one SysEx event through alsa-lib

pytest finds this package through pytest.ini (pythonpath = tests); scripts
that pytest does not run are started with PYTHONPATH=<source>/tests."""
