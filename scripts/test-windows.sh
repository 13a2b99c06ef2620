#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Windows program and checks it: the executable as a PE file
# (format, imports, resources), then the program itself under Wine in a
# virtual X server; pelloran-cli.exe likewise, run as a script would.
#   scripts/test-windows.sh [--no-build] [windows-build-dir] [linux-release-build-dir]
# Defaults: build/windows and build/release. The Linux tree is used for the
# checks that compare the two builds' pictures; they are skipped without it.
# The Windows tree is built or brought up to date first; --no-build skips that,
# for a caller that has just done it (scripts/test.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_first=1
if [ "${1:-}" = "--no-build" ]; then build_first=0; shift; fi
build="$(realpath -m "${1:-$root/build/windows}")"
linux_build="$(realpath -m "${2:-$root/build/release}")"

[ "$build_first" = 0 ] || bash "$root/scripts/build-windows.sh" "$build"

export PELLORAN_WINDOWS_BUILD_DIR="$build"
export PELLORAN_SCREENSHOTS="${PELLORAN_SCREENSHOTS:-$(dirname "$build")/screenshots}"
if [ -x "$linux_build/Pelloran_artefacts/Release/Pelloran" ]; then
    export PELLORAN_BUILD_DIR="$linux_build"
else
    unset PELLORAN_BUILD_DIR
fi
# Debian's python3 has pefile and Xlib; a python3 earlier on PATH may not.
/usr/bin/python3 -m pytest -q -rs "$root/tests/windows"
