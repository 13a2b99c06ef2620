#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the size of Pelloran.exe against a bare JUCE window program built
# with the same toolchain, flags and JUCE library, and both programs'
# start-up time to the window under Wine. Targets: size at most 1.10 times the
# bare program's, start-up at most 1.05 times.
#   bench/windows-size-and-startup.sh [windows-build-dir] [runs]
# Defaults: build/windows, 10 runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/windows}")"
runs="${2:-10}"

bare="$build/bare_app"
bash "$root/bench/build-windows-variant.sh" "$build" "$root/bench/bare_app" "$bare"

pelloran_exe="$build/Pelloran_artefacts/Release/Pelloran.exe"
bare_exe="$bare/BareApp_artefacts/Release/BareApp.exe"
pelloran_size=$(stat -c %s "$pelloran_exe")
bare_size=$(stat -c %s "$bare_exe")
awk -v p="$pelloran_size" -v b="$bare_size" 'BEGIN {
    printf "Pelloran.exe   %9d bytes (%.2f MB)\n", p, p / 1048576
    printf "BareApp.exe    %9d bytes (%.2f MB)\n", b, b / 1048576
    printf "size ratio Pelloran / bare: %.3f (target <= 1.10)\n", p / b
}'

# The Python imports the shared harness (tests/harness).
export PYTHONPATH="$root/tests"
/usr/bin/python3 "$root/bench/windows_startup.py" "$build" "$runs" \
    "$pelloran_exe" "$(/usr/bin/python3 -m harness.project window-title "$build")" "$bare_exe" "Bare App"
