#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every libFuzzer target for a bounded time, each from a fresh copy of its
# committed seed corpus, and fails on any finding (crash, sanitizer report, leak,
# time-out or memory limit), printing the reproducer.
#   scripts/run-fuzzers.sh <fuzz-build-dir> [seconds-each]
# The build tree is a clang one configured with -DPELLORAN_FUZZ=ON (and usually
# -DPELLORAN_SANITIZE=address,undefined); the targets are built first if needed.
# Corpora and findings go under <fuzz-build-dir>/fuzz-run/, so the repository stays clean.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:?usage: run-fuzzers.sh <fuzz-build-dir> [seconds-each]}")"
seconds="${2:-60}"

# target, seed corpus folder, largest input: an image needs its 48-byte header and
# some payload; a reply stays short; a driver input is a few dozen steps; a signature
# input holds a signature file and the example image; a transcript, a few dozen lines.
fuzzers=(
    "FuzzFirmwareImage image 4096"
    "FuzzSysexReplies replies 256"
    "FuzzTransferDriver driver 512"
    "FuzzUpdateSession session 512"
    "FuzzSignature signature 8192"
    "FuzzRecordedSession recording 8192"
)

targets=()
for entry in "${fuzzers[@]}"; do targets+=("${entry%% *}"); done
cmake --build "$build" --target "${targets[@]}" --parallel "${PELLORAN_JOBS:-2}" >"$build/fuzz-build.log" 2>&1 \
    || { tail -30 "$build/fuzz-build.log"; echo "fuzzers did not build: is $build a PELLORAN_FUZZ=ON tree?"; exit 1; }

passed=0 failed=0
for entry in "${fuzzers[@]}"; do
    read -r name seeds max_len <<<"$entry"
    binary="$build/fuzz/$name"
    work="$build/fuzz-run/$name"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/findings"
    cp "$root/tests/fuzz/corpus/$seeds/"* "$work/corpus/"

    printf '%-20s %s s, -max_len=%s ... ' "$name" "$seconds" "$max_len"
    if (cd "$work" && ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
            UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
            "$binary" -max_total_time="$seconds" -max_len="$max_len" -timeout=25 -rss_limit_mb=2048 \
                      -artifact_prefix="$work/findings/" -print_final_stats=1 corpus >"$work/log" 2>&1); then
        runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$work/log" | grep -oE '[0-9]+$' || echo "?")
        echo "ok ($runs runs)"
        passed=$((passed + 1))
    else
        echo "FINDING"
        grep -E 'ERROR|runtime error|SUMMARY|deadly signal|Test unit written' "$work/log" | head -20 || tail -20 "$work/log"
        for finding in "$work/findings/"*; do
            [ -e "$finding" ] || continue
            echo "  reproducer: $finding"
            echo "  reproduce:  $binary $finding"
            [ "$name" != FuzzTransferDriver ] || echo "  its steps:  PELLORAN_FUZZ_TRACE=1 $binary $finding"
        done
        echo "  full log:   $work/log"
        failed=$((failed + 1))
    fi
done

echo "fuzzers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
