#!/usr/bin/env bash
# Installs what is needed, builds every test tree and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

bash "$root/scripts/install-deps.sh"
mkdir -p "$build"

stage() { printf '\n=== %s ===\n' "$*"; }

stage "Release build and unit tests"
bash "$root/scripts/build.sh" "$build/release"
(cd "$build/release" && ctest --output-on-failure --timeout 300)

stage "GUI tests in a virtual X server"
PELLORAN_BUILD_DIR="$build/release" PELLORAN_SCREENSHOTS="$build/screenshots" \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/tests/gui"
