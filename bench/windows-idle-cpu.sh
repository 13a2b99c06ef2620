#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU time of the idle Windows program under Wine, with and without the timer
# that draws pending repaints where no vertical blank comes (app/RepaintFallback):
# the second build is the same program configured with PELLORAN_REPAINT_FALLBACK=OFF.
#   bench/windows-idle-cpu.sh [windows-build-dir] [seconds] [rounds]
# Defaults: build/windows, 60 seconds, 1 round.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/windows}")"
seconds="${2:-60}"
rounds="${3:-1}"

without="$build/no-repaint-fallback"
bash "$root/bench/build-windows-variant.sh" "$build" "$root" "$without" \
    -DPELLORAN_BUILD_TESTS=OFF -DPELLORAN_BUILD_TOOLS=OFF -DPELLORAN_BUILD_BENCH=OFF \
    -DPELLORAN_REPAINT_FALLBACK=OFF

PYTHONPATH="$root/tests" /usr/bin/python3 "$root/bench/windows_idle_cpu.py" "$build" "$seconds" "$rounds" \
    "$build/Pelloran_artefacts/Release/Pelloran.exe" "Pelloran.exe with the repaint timer" \
    "$without/Pelloran_artefacts/Release/Pelloran.exe" "Pelloran.exe without it"
