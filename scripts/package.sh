#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the two packages users download, into one folder:
#   scripts/package.sh [--no-build] [output-dir]   (default: build/packages)
#   pelloran_<version>_amd64.deb          Debian 12 package, from the Linux release build
#   Pelloran-<version>-windows-x64.zip    the Windows programs, from the MinGW-w64 cross build
# each with its .sha256. The two builds (build/release, build/windows) are made or
# brought up to date first, with the packages they need installed; --no-build
# skips that, for a caller that has just done it (scripts/test.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_first=1
if [ "${1:-}" = "--no-build" ]; then build_first=0; shift; fi
out="$(realpath -m "${1:-$root/build/packages}")"
linux="$root/build/release"
windows="$root/build/windows"

mkdir -p "$root/build" "$out"
if [ "$build_first" = 1 ]; then
    bash "$root/scripts/install-deps.sh"
    bash "$root/scripts/build.sh" "$linux"
    bash "$root/scripts/build-windows.sh" "$windows"
fi

# cpack stages the files in its own folder of each build, then the results move out.
rm -f "$out"/pelloran_*.deb "$out"/pelloran_*.deb.sha256 "$out"/Pelloran-*-windows-x64.zip "$out"/Pelloran-*-windows-x64.zip.sha256
for tree in "$linux" "$windows"; do
    rm -rf "$tree/cpack"
    (cd "$tree" && cpack -B "$tree/cpack" >"$tree/cpack.log" 2>&1) || { cat "$tree/cpack.log"; exit 1; }
    find "$tree/cpack" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' -o -name '*.sha256' \) \
         -exec mv -t "$out" {} +
done
ls -l "$out"/pelloran_*_amd64.deb "$out"/Pelloran-*-windows-x64.zip
