#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs the tests, stage by stage, and ends with a table of each
# stage's time.
#   scripts/test.sh                  every stage, in the order below (what CI runs)
#   scripts/test.sh STAGE [STAGE...] only those; each builds the tree it needs first
# Debian packages come from the install scripts alone: scripts/install-deps.sh
# here, scripts/install-windows-deps.sh through scripts/build-windows.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

# Each kernel stage follows the stage that builds the tree it runs: the page's after
# web, the Windows programs' after windows.
stages=(release gui cli midi kernel web kernel-page asan fuzz leak tsan windows kernel-windows packages)
# Run only when named: bench, which prints figures and never fails; and repro, whose
# second build of every release file from nothing is too long for CI's budget.
extra_stages=(bench repro)
declare -A what=(
    [release]="unit tests of the release build (GoogleTest through CTest, headless)"
    [gui]="the window programs in a virtual X server (pytest, tests/gui)"
    [cli]="pelloran-cli end to end: simulated device, pseudo-terminal (pytest, tests/cli); a maker's build that requires signatures (tests/maker)"
    [midi]="pelloran-cli and Pelloran over the operating system's MIDI emulated in user space, device as a process (pytest, tests/midi)"
    [kernel-windows]="pelloran-cli.exe and Pelloran.exe under Wine on that kernel (tests/midi/test_kernel_wine.py)"
    [kernel-page]="the web page in Chromium on that kernel, udev running (tests/midi/test_kernel_page.py)"
    [kernel]="the production programs on Debian's own kernel in QEMU, with USB MIDI devices of its gadget stack (scripts/kernel-vm.sh, tests/midi)"
    [web]="the web page: the core's table tests natively and in WebAssembly (Node), then the page in headless Chromium (pytest, tests/web)"
    [bench]="benchmarks: figures, never pass/fail"
    [asan]="the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
    [fuzz]="the libFuzzer targets, a minute each, in the sanitizer tree"
    [leak]="LeakSanitizer on the program's start, update and close under Xvfb (tests/leak)"
    [tsan]="the tests of the driver's threads (CTest label \"threads\") under ThreadSanitizer"
    [windows]="the Windows programs cross-built, checked and run under Wine (tests/windows)"
    [packages]="the .deb installed with apt-get and started, the Windows zip unpacked and run (tests/packages)"
    [repro]="the release files built again from nothing in another folder, later, with another locale, time zone and umask: the same bytes"
)

usage() {
    echo "usage: scripts/test.sh [STAGE...]   (no stage: all but the named-only ones, in this order)"
    for name in "${stages[@]}"; do printf '  %-15s %s\n' "$name" "${what[$name]}"; done
    for name in "${extra_stages[@]}"; do printf '  %-15s %s (named only)\n' "$name" "${what[$name]}"; done
}

selected=()
for arg in "$@"; do
    case "$arg" in
        -h|--help) usage; exit 0 ;;
    esac
    if [[ " ${stages[*]} ${extra_stages[*]} " != *" $arg "* ]]; then
        echo "scripts/test.sh: unknown stage '$arg'" >&2
        usage >&2
        exit 2
    fi
    selected+=("$arg")
done
[ "${#selected[@]}" -gt 0 ] || selected=("${stages[@]}")

# Debian's python3 has Xlib, PIL, pefile and pytest; a python3 earlier on PATH may not.
# pytest.ini holds the rest of the settings.
run_pytest() { /usr/bin/python3 -m pytest -q "$@"; }

# Each build tree is configured and built (or brought up to date) once a run,
# by the first stage that needs it.
declare -A ready=()
tree() {
    local name="$1"
    [ -z "${ready[$name]:-}" ] || return 0
    case "$name" in
        release) bash "$root/scripts/build.sh" "$build/release" ;;
        asan) bash "$root/scripts/build.sh" "$build/asan" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
                  -DPELLORAN_SANITIZE=address,undefined -DPELLORAN_FUZZ=ON -DPELLORAN_BUILD_BENCH=OFF ;;
        web) bash "$root/scripts/build-web.sh" "$build/web" ;;
        # The page as a build that requires signatures has it, beside the usual one.
        web-required) PELLORAN_SODIUM_WORK="$build/web/sodium" PELLORAN_TARGETS="pelloran-core pelloran-core-single" \
                  bash "$root/scripts/build-web.sh" "$build/web-required" -DPELLORAN_REQUIRE_SIGNATURE=ON \
                  -DPELLORAN_WEB_TESTS=OFF ;;
        tsan) bash "$root/scripts/build.sh" "$build/tsan" -DPELLORAN_SANITIZE=thread \
                  -DPELLORAN_BUILD_BENCH=OFF -DPELLORAN_BUILD_TOOLS=OFF ;;
        windows) bash "$root/scripts/build-windows.sh" "$build/windows" ;;
        # A maker's build: signatures required, the example key trusted; the two
        # simulated-device programs alone, for tests/maker.
        maker) PELLORAN_TARGETS="PelloranSim pelloran-cli-sim" bash "$root/scripts/build.sh" "$build/maker" \
                  -DPELLORAN_REQUIRE_SIGNATURE=ON -DPELLORAN_EXAMPLE_KEY=ON -DPELLORAN_BUILD_TESTS=OFF -DPELLORAN_BUILD_BENCH=OFF ;;
    esac
    ready[$name]=1
}

ctest_in() { (cd "$1" && shift && ctest --output-on-failure --timeout 300 -j2 "$@"); }

stage_release() {
    tree release
    ctest_in "$build/release"
}

stage_gui() {
    tree release
    PELLORAN_BUILD_DIR="$build/release" PELLORAN_SCREENSHOTS="$build/screenshots" run_pytest "$root/tests/gui"
}

stage_cli() {
    tree release
    PELLORAN_BUILD_DIR="$build/release" run_pytest "$root/tests/cli"
    tree maker
    PELLORAN_MAKER_BUILD_DIR="$build/maker" run_pytest "$root/tests/maker"
}

stage_midi() {
    tree release
    PELLORAN_BUILD_DIR="$build/release" run_pytest "$root/tests/midi"
}

stage_kernel() {
    tree release
    # One guest for the whole suite: the midi table's update cases and the window's on
    # the real kernel, then what only the real kernel has.
    PELLORAN_MIDI_SYSTEM=kernel PELLORAN_BUILD_DIR="$build/release" PELLORAN_SCREENSHOTS="$build/screenshots" \
        bash "$root/scripts/kernel-vm.sh" -- /usr/bin/python3 -m pytest -q -s -p no:cacheprovider --durations=0 \
        "$root/tests/midi/test_update.py" "$root/tests/midi/test_window.py" "$root/tests/midi/test_kernel.py"
}

stage_kernel-windows() {
    tree release
    tree windows
    # The Wine prefix is made here: in the guest it would be made in memory, slowly.
    (cd "$root/tests" && /usr/bin/python3 -m harness.wine "$build/windows")
    PELLORAN_MIDI_SYSTEM=kernel PELLORAN_BUILD_DIR="$build/release" PELLORAN_SCREENSHOTS="$build/screenshots" \
    PELLORAN_WINDOWS_BUILD_DIR="$build/windows" \
        bash "$root/scripts/kernel-vm.sh" -- /usr/bin/python3 -m pytest -q -s -p no:cacheprovider --durations=0 \
        "$root/tests/midi/test_kernel_wine.py"
}

stage_kernel-page() {
    tree release
    tree web
    PELLORAN_MIDI_SYSTEM=kernel PELLORAN_BUILD_DIR="$build/release" PELLORAN_WEB_BUILD_DIR="$build/web" \
        bash "$root/scripts/kernel-vm.sh" --udev -- /usr/bin/python3 -m pytest -q -s -p no:cacheprovider \
        --durations=0 "$root/tests/midi/test_kernel_page.py"
}

stage_web() {
    tree release  # the emulated MIDI system and the device process
    tree web
    tree web-required
    ctest_in "$build/release" -L "core|trust" --no-tests=error
    node "$build/web/core/pelloran_core_tests.js"
    node "$build/web/core/pelloran_trust_tests.js"
    PELLORAN_BUILD_DIR="$build/release" PELLORAN_WEB_BUILD_DIR="$build/web" \
    PELLORAN_WEB_REQUIRED_BUILD_DIR="$build/web-required" \
    PELLORAN_SCREENSHOTS="$build/screenshots" run_pytest "$root/tests/web"
}

stage_bench() {
    tree release
    "$build/release/bench/pelloran_bench"
    "$build/release/bench/pelloran_picture_bench"
    bash "$root/bench/image-check.sh" "$build/release"
    bash "$root/bench/startup-memory-size.sh" "$build/release" 10
    bash "$root/bench/cli-figures.sh" "$build/release"
    bash "$root/bench/cli-all-devices.sh" "$build/release"
    bash "$root/bench/midi-figures.sh" "$build/release"
    tree web
    /usr/bin/python3 "$root/bench/web-figures.py" "$build/web"
    PYTHONPATH="$root/tests" /usr/bin/python3 "$root/bench/web-against-cli.py" "$build/release" "$build/web"
}

stage_asan() {
    tree asan
    ctest_in "$build/asan"
}

stage_fuzz() {
    tree asan
    bash "$root/scripts/run-fuzzers.sh" "$build/asan" 60
}

stage_leak() {
    tree asan
    PELLORAN_ASAN_BUILD_DIR="$build/asan" run_pytest "$root/tests/leak"
}

stage_tsan() {
    tree tsan
    # By label, so that no such test is left out for its name; none found is a failure.
    ctest_in "$build/tsan" -L threads --no-tests=error
}

stage_windows() {
    tree release  # the pictures of the Linux build to compare with
    tree windows
    bash "$root/scripts/test-windows.sh" --no-build "$build/windows" "$build/release"
}

stage_packages() {
    tree release
    tree windows
    tree web
    bash "$root/scripts/package.sh" --no-build "$build/packages"
    PELLORAN_PACKAGES_DIR="$build/packages" PELLORAN_BUILD_DIR="$build/release" \
    PELLORAN_WINDOWS_BUILD_DIR="$build/windows" run_pytest "$root/tests/packages"
}

stage_repro() {
    tree release
    tree windows
    tree web
    local first="$build/repro/first" second="$build/repro/second" copy="$build/repro/source"
    bash "$root/scripts/package.sh" --no-build "$first"
    # The same sources (the commit and any change to it not yet committed) in another
    # folder, built from nothing: no compiler cache, which could hand back the first
    # build's objects.
    rm -rf "$copy" "$second"
    (
        umask 077
        export LC_ALL=zh_CN.UTF-8 TZ=Pacific/Kiritimati CCACHE_DISABLE=1
        git clone --quiet --shared --no-checkout "$root" "$copy"
        git -C "$copy" checkout --quiet --detach "$(git -C "$root" rev-parse HEAD)"
        git -C "$root" diff --binary HEAD | git -C "$copy" apply --allow-empty
        bash "$copy/scripts/package.sh" "$second"
    )
    if ! cmp "$first/SHA256SUMS" "$second/SHA256SUMS"; then
        diffoscope --exclude-directory-metadata=yes --max-report-size 2000000 "$first" "$second" || true
        return 1
    fi
    (cd "$first" && sha256sum --check --quiet SHA256SUMS)
    echo "the same release files, twice:"
    cat "$first/SHA256SUMS"
}

minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

results=()
current=""
began=0
summary() {
    local status=$?
    [ -z "$current" ] || results+=("$current $((SECONDS - began)) failed")
    [ "${#results[@]}" -gt 0 ] || return 0
    printf '\n%-15s %7s  %s\n' stage time result
    local name seconds outcome
    for row in "${results[@]}"; do
        read -r name seconds outcome <<<"$row"
        printf '%-15s %7s  %s\n' "$name" "$(minutes "$seconds")" "$outcome"
    done
    printf '%-15s %7s\n' total "$(minutes "$SECONDS")"
    return "$status"
}
trap summary EXIT

bash "$root/scripts/install-deps.sh"
mkdir -p "$build"
for name in "${selected[@]}"; do
    printf '\n=== %s: %s ===\n' "$name" "${what[$name]}"
    current="$name"
    began=$SECONDS
    "stage_$name"
    results+=("$name $((SECONDS - began)) passed")
    current=""
done
