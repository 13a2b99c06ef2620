#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the Windows program with MinGW-w64:
#   scripts/build-windows.sh [build-dir [cmake-options...]]   (default: build/windows)
# Result: <build-dir>/Pelloran_artefacts/Release/Pelloran.exe, one static
# executable that needs no MinGW DLLs. PELLORAN_JOBS sets the parallel jobs (2).
# The console program pelloran-cli.exe is built beside it. Also built, for the
# Windows tests only and never shipped:
# <build-dir>/tools/sim/PelloranSim_artefacts/Release/PelloranSim.exe, the
# program with the simulated device behind its MIDI ports. PELLORAN_TARGETS, when
# set, names the targets to build instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/source-date.sh"
build="$(realpath -m "${1:-$root/build/windows}")"
shift || true
mkdir -p "$build"

bash "$root/scripts/install-windows-deps.sh"
bash "$root/scripts/build-windows-libs.sh" "$build"

# Tests and benchmarks are Linux programs; of the tools only the simulated-device
# program is built. The libpng/libjpeg prefix is searched like the MinGW root.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_FIND_ROOT_PATH="$build/winlibs/prefix" \
      -DPELLORAN_BUILD_TESTS=OFF -DPELLORAN_BUILD_TOOLS=ON -DPELLORAN_BUILD_BENCH=OFF "$@" \
      >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
if [ -n "${PELLORAN_TARGETS:-}" ]; then
    cmake --build "$build" --target $PELLORAN_TARGETS --parallel "${PELLORAN_JOBS:-2}"
else
    cmake --build "$build" --target Pelloran pelloran-cli --parallel "${PELLORAN_JOBS:-2}"
    cmake --build "$build" --target PelloranSim --parallel "${PELLORAN_JOBS:-2}"
fi
echo "$build/Pelloran_artefacts/Release/Pelloran.exe"
