#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is needed, builds every test tree and runs every test:
# unit and GUI tests on the release build, the command-line program end to
# end, benchmarks (figures only), the
# whole suite under ASan+UBSan with the fuzzers and a leak check, the engine
# under ThreadSanitizer, the Windows program under Wine, and the two packages
# (.deb and Windows zip) installed, unpacked and started as a user would.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

bash "$root/scripts/install-deps.sh"
mkdir -p "$build"

stage() { printf '\n=== %s ===\n' "$*"; }

stage "Release build and unit tests"
bash "$root/scripts/build.sh" "$build/release"
(cd "$build/release" && ctest --output-on-failure --timeout 300 -j2)

stage "GUI tests in a virtual X server"
PELLORAN_BUILD_DIR="$build/release" PELLORAN_SCREENSHOTS="$build/screenshots" \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/tests/gui"

stage "Command-line program end to end (simulated device, pseudo-terminal)"
PELLORAN_BUILD_DIR="$build/release" /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/tests/cli"

stage "Benchmarks (figures, not pass/fail)"
"$build/release/bench/pelloran_bench"
"$build/release/bench/pelloran_picture_bench"
bash "$root/bench/image-check.sh" "$build/release"
bash "$root/bench/startup-memory-size.sh" "$build/release" 10
bash "$root/bench/cli-figures.sh" "$build/release"

stage "AddressSanitizer + UndefinedBehaviorSanitizer (clang): unit tests"
bash "$root/scripts/build.sh" "$build/asan" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DPELLORAN_SANITIZE=address,undefined -DPELLORAN_FUZZ=ON -DPELLORAN_BUILD_BENCH=OFF
(cd "$build/asan" && ctest --output-on-failure --timeout 300 -j2)

stage "Fuzzers (a minute each, ASan+UBSan)"
bash "$root/scripts/run-fuzzers.sh" "$build/asan" 60

stage "Leak check of the program under Xvfb (LeakSanitizer)"
cmake --build "$build/asan" --target Pelloran PelloranSim --parallel "$(nproc)"
PELLORAN_ASAN_BUILD_DIR="$build/asan" /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/tests/leak"

stage "ThreadSanitizer: engine tests"
bash "$root/scripts/build.sh" "$build/tsan" -DPELLORAN_SANITIZE=thread -DPELLORAN_BUILD_BENCH=OFF -DPELLORAN_BUILD_TOOLS=OFF
(cd "$build/tsan" && ctest --output-on-failure --timeout 300 -j2 -R 'Transfer|Device|Fault|Simulated|SystemMidi|Sysex|Panel|UpdateDriver')

stage "Windows program: cross-build and checks under Wine"
bash "$root/scripts/test-windows.sh" "$build/windows" "$build/release"

stage "Packages: the .deb installed with apt-get and started, the Windows zip unpacked and run under Wine"
bash "$root/scripts/package.sh" "$build/packages"
PELLORAN_PACKAGES_DIR="$build/packages" PELLORAN_BUILD_DIR="$build/release" \
PELLORAN_WINDOWS_BUILD_DIR="$build/windows" \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/tests/packages"
