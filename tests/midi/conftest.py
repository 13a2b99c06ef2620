# SPDX-License-Identifier: GPL-3.0-or-later
"""What the suites over the operating system's MIDI share: one image for the device
they update, its payload to compare with what the device received, and where the
devices live: the sequencer emulated in user space (the midi stage), or the real
kernel with USB MIDI devices of its own gadget stack when the suite runs in the
guest of scripts/kernel-vm.sh with PELLORAN_MIDI_SYSTEM=kernel (the kernel stage)."""

import functools
import os

import pytest

from harness.firmware import DEVICE, SAMPLE_PAYLOAD, make_image
from harness.virtual_midi import VirtualSequencer, emulated_device

ON_KERNEL = os.environ.get("PELLORAN_MIDI_SYSTEM") == "kernel"


@pytest.fixture()
def payload():
    return SAMPLE_PAYLOAD


@pytest.fixture()
def image(tmp_path):
    path = tmp_path / "synth-v1.3.bin"
    path.write_bytes(make_image(DEVICE, 1, 3, SAMPLE_PAYLOAD))
    return path


@pytest.fixture(scope="session")
def midi_system():
    """The class the devices are placed on: VirtualSequencer or KernelMidi."""
    if not ON_KERNEL:
        return VirtualSequencer
    from harness.kernel_midi import KernelMidi, available
    if not available():
        pytest.fail("PELLORAN_MIDI_SYSTEM=kernel outside a guest with USB gadgets (scripts/kernel-vm.sh)")
    return KernelMidi


@pytest.fixture()
def plugged(midi_system):
    """emulated_device on the suite's MIDI system: plugged(build_dir, name, **options)."""
    return functools.partial(emulated_device, system=midi_system)


if ON_KERNEL:
    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_call(item):
        """A case that fails on the kernel reports what the kernel saw meanwhile."""
        from harness.kernel_midi import KernelRecord
        item.kernel_record = KernelRecord()
        yield
        item.kernel_text = item.kernel_record.since()

    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_makereport(item, call):
        outcome = yield
        report = outcome.get_result()
        if report.when == "call" and report.failed and hasattr(item, "kernel_text"):
            report.sections.append(("the kernel's record", item.kernel_text))
