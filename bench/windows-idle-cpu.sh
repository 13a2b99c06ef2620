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

bash "$root/scripts/build-windows.sh" "$build" >"$build.bench-build.log" 2>&1 \
    || { tail -30 "$build.bench-build.log"; exit 1; }
without="$build/no-repaint-fallback"
cmake -S "$root" -B "$without" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_FIND_ROOT_PATH="$build/winlibs/prefix" \
      -DPELLORAN_BUILD_TESTS=OFF -DPELLORAN_BUILD_TOOLS=OFF -DPELLORAN_BUILD_BENCH=OFF \
      -DPELLORAN_REPAINT_FALLBACK=OFF >"$without.configure.log" 2>&1 \
    || { cat "$without.configure.log"; exit 1; }
cmake --build "$without" --target Pelloran --parallel "${PELLORAN_JOBS:-2}" >"$without.build.log" 2>&1 \
    || { tail -30 "$without.build.log"; exit 1; }

/usr/bin/python3 "$root/bench/windows_idle_cpu.py" "$build" "$seconds" "$rounds" \
    "$build/Pelloran_artefacts/Release/Pelloran.exe" "Pelloran.exe with the repaint timer" \
    "$without/Pelloran_artefacts/Release/Pelloran.exe" "Pelloran.exe without it"
