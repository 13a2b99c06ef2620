#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the release files users download, into one folder:
#   scripts/package.sh [--no-build] [output-dir]   (default: build/packages)
#   pelloran_<version>_amd64.deb          Debian 12 package, from the Linux release build
#   Pelloran-<version>-windows-x64.zip    the Windows programs, from the MinGW-w64 cross build
#   Pelloran-<version>-web.html           the web page as one file that opens from disk
#   SHA256SUMS                            the SHA-256 of each, for sha256sum -c
# The three builds (build/release, build/windows, build/web) are made or brought up
# to date first, only as far as the release files need them, with the packages they
# need installed; --no-build skips that, for a caller that has just built them
# (scripts/test.sh).
# The same commit gives the same bytes wherever, whenever and by whom it is built
# (scripts/test.sh repro checks it): every time stamp is the commit's
# (scripts/source-date.sh), and the modes, the time zone and the locale are fixed here.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_first=1
if [ "${1:-}" = "--no-build" ]; then build_first=0; shift; fi
out="$(realpath -m "${1:-$root/build/packages}")"
linux="$root/build/release"
windows="$root/build/windows"
web="$root/build/web"

umask 022
export TZ=UTC LC_ALL=C.UTF-8
source "$root/scripts/source-date.sh"

mkdir -p "$root/build" "$out"
if [ "$build_first" = 1 ]; then
    bash "$root/scripts/install-deps.sh"
    export PELLORAN_TARGETS=pelloran_packaged
    bash "$root/scripts/build.sh" "$linux"
    bash "$root/scripts/build-windows.sh" "$windows"
    bash "$root/scripts/build-web.sh" "$web"
fi
version="$(sed -n 's/^#define PELLORAN_VERSION_STRING "\(.*\)"$/\1/p' "$linux/generated/PelloranVersion.h")"

# cpack stages the files in its own folder of each build, then the results move out.
rm -f "$out"/pelloran_*.deb "$out"/Pelloran-*-windows-x64.zip "$out"/Pelloran-*-web.html "$out/SHA256SUMS"
for tree in "$linux" "$windows"; do
    rm -rf "$tree/cpack"
    (cd "$tree" && cpack -B "$tree/cpack" >"$tree/cpack.log" 2>&1) || { cat "$tree/cpack.log"; exit 1; }
    find "$tree/cpack" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \) -exec mv -t "$out" {} +
done
deb="pelloran_${version}_amd64.deb"
zip="Pelloran-$version-windows-x64.zip"
page="Pelloran-$version-web.html"
# cpack writes the .deb's entries sorted and dated SOURCE_DATE_EPOCH, but the zip's
# in the order the file system lists them: sorted and dated here.
strip-nondeterminism --type zip --timestamp "$SOURCE_DATE_EPOCH" "$out/$zip"
cp "$web/pelloran-web.html" "$out/$page"
(cd "$out" && sha256sum "$deb" "$zip" "$page" >SHA256SUMS)
ls -l "$out/$deb" "$out/$zip" "$out/$page" "$out/SHA256SUMS"
