#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pelloran against a bare JUCE window program built from the same JUCE library
# and flags (bench/bare_app): start-up time to the window shown and resident
# memory one second later (medians, in a virtual X server), and executable size
# as built and stripped. Prints figures and ratios; a benchmark, never a test.
#   bench/startup-memory-size.sh <release-build-dir> [runs]
# Default 10 runs. Targets: start-up and resident memory each at most 1.10 times
# the bare window's (the sizes are for reference; the Windows benchmark holds them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:?usage: startup-memory-size.sh <release-build-dir> [runs]}")"
runs="${2:-10}"

cmake --build "$build" --target Pelloran BareApp BareAppDrawing --parallel "${PELLORAN_JOBS:-2}" >"$build/startup-bench-build.log" 2>&1 \
    || { tail -30 "$build/startup-bench-build.log"; exit 1; }

pelloran="$build/Pelloran_artefacts/Release/Pelloran"
bare="$build/bench/bare_app/BareApp_artefacts/Release/BareApp"
drawing="$build/bench/bare_app/BareAppDrawing_artefacts/Release/BareAppDrawing"

stripped_size() {
    local copy
    copy="$(mktemp)"
    strip -o "$copy" "$1"
    stat -c %s "$copy"
    rm -f "$copy"
}

# The bare window again, drawing Pelloran's captions in Pelloran's typeface, and then
# its pictures too, the plain framework way: what the framework's own drawing of the
# first picture costs, to tell from what Pelloran adds (libasound: the MIDI layer).
font="$root/resources/NotoSansCJKsc-Light.ttf"
text="$(printf '%q ' "$drawing" --text "$font")"
drawn="$text$(printf '%q ' --picture "$root/resources/background.svg" --picture "$root/resources/Stelvane_Logo.svg")"

# The Python imports the shared harness (tests/harness).
export PYTHONPATH="$root/tests"
figures="$(/usr/bin/python3 "$root/bench/startup_memory.py" "$runs" \
    "$pelloran" "$(/usr/bin/python3 -m harness.project window-title "$build")" \
    "$bare" "Bare App" "$text" "Bare App" "$drawn" "Bare App")"

awk -v runs="$runs" \
    -v pb="$(stat -c %s "$pelloran")" -v bb="$(stat -c %s "$bare")" \
    -v ps="$(stripped_size "$pelloran")" -v bs="$(stripped_size "$bare")" \
    -v figures="$figures" 'BEGIN {
    split(figures, lines, "\n")
    split(lines[1], p, " "); split(lines[2], b, " "); split(lines[3], t, " "); split(lines[4], d, " ")
    printf "%-28s %12s %12s %8s\n", "(medians of " runs " runs)", "Pelloran", "BareApp", "ratio"
    printf "%-28s %12.1f %12.1f %8.3f\n", "start-up to window, ms", p[2], b[2], p[2] / b[2]
    printf "%-28s %12s %12s\n", "  fastest..slowest, ms", p[3] ".." p[4], b[3] ".." b[4]
    printf "%-28s %12d %12d %8.3f\n", "resident after 1 s, KiB", p[5], b[5], p[5] / b[5]
    printf "%-28s %12d %12d %8.3f\n", "  of which anonymous, KiB", p[6], b[6], p[6] / b[6]
    printf "%-28s %12d %12d\n", "  of which libasound, KiB", p[7], b[7]
    printf "%-28s %12d %12d %8.3f\n", "executable as built, bytes", pb, bb, pb / bb
    printf "%-28s %12d %12d %8.3f\n", "executable stripped, bytes", ps, bs, ps / bs
    print "targets: start-up and resident memory ratios <= 1.10"
    print ""
    print "The bare window drawing the same first picture the framework way:"
    printf "%-28s %12s %12s %8s\n", "", "start-up ms", "resident KiB", "ratio"
    printf "%-28s %12.1f %12d %8.3f\n", "BareApp", b[2], b[5], 1
    printf "%-28s %12.1f %12d %8.3f\n", "  + captions (typeface)", t[2], t[5], t[5] / b[5]
    printf "%-28s %12.1f %12d %8.3f\n", "  + pictures (drawables)", d[2], d[5], d[5] / b[5]
    printf "%-28s %12.1f %12d %8.3f\n", "Pelloran", p[2], p[5], p[5] / b[5]
    printf "%-28s %12s %12d %8.3f\n", "Pelloran less libasound", "", p[5] - p[7], (p[5] - p[7]) / b[5]
}'
