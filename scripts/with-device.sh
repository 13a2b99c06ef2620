#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs any program against the emulated device, over the operating system's MIDI
# emulated in user space (no /dev/snd, no root):
#   scripts/with-device.sh "Demo Synth" [--link din|usb] [--clock-bpm 120] [--active-sensing]
#       [--faults LIST] [--packet-size P] [--port-name NAME] [--received FILE] -- COMMAND [ARG...]
# With --kernel, inside scripts/kernel-vm.sh, the device is a USB MIDI device of the
# real kernel instead (its own gadget stack):
#   scripts/kernel-vm.sh -- scripts/with-device.sh --kernel "Demo Synth" -- COMMAND [ARG...]
# The programs come from build/release (or PELLORAN_BUILD_DIR); build it first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PYTHONPATH="$root/tests${PYTHONPATH:+:$PYTHONPATH}" exec /usr/bin/python3 -m harness.virtual_midi "$@"
