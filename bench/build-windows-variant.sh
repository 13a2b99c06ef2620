#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# For the Windows benchmarks: brings the Windows build up to date, then builds a
# second MinGW-w64 tree beside it with the same toolchain, flags and static
# libraries, from any source folder and with any extra CMake options. Quiet; on
# failure it prints the end of the log.
#   bench/build-windows-variant.sh <windows-build-dir> <source-dir> <tree> [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "$1")" source="$2" tree="$(realpath -m "$3")"
shift 3

quietly() {
    local log="$1"; shift
    "$@" >"$log" 2>&1 || { tail -30 "$log"; exit 1; }
}

quietly "$build.bench-build.log" bash "$root/scripts/build-windows.sh" "$build"
quietly "$tree.configure.log" cmake -S "$source" -B "$tree" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_FIND_ROOT_PATH="$build/winlibs/prefix" "$@"
quietly "$tree.build.log" cmake --build "$tree" --parallel "${PELLORAN_JOBS:-2}"
