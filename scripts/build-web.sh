#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the web page: scripts/build-web.sh [DIR [CMAKE-OPTIONS...]]   (default build/web)
#   DIR/core/                the protocol core in WebAssembly (emscripten) and its tests
#   DIR/site/                the page to serve
#   DIR/pelloran-web.html    the same page as one classic file, which opens from disk
# Debian's emscripten runs on the machine's Node with NODE_PATH=/usr/share/nodejs
# and its cache frozen: nothing is downloaded. PELLORAN_TARGETS, when set, names
# the targets of DIR/core to build instead of all of them; PELLORAN_SODIUM_WORK, the
# folder of a libsodium build to share (default DIR/sodium).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/source-date.sh"
dir="$(realpath -m "${1:-$root/build/web}")"
shift || true
export NODE_PATH=/usr/share/nodejs
mkdir -p "$dir"
# libsodium in WebAssembly, from Debian's source package.
bash "$root/scripts/enable-deb-src.sh"
sodium="$(realpath -m "${PELLORAN_SODIUM_WORK:-$dir/sodium}")"
bash "$root/scripts/build-libsodium.sh" web "$sodium"
emcmake cmake -S "$root/web" -B "$dir/core" -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DPELLORAN_SODIUM_INCLUDE_DIR="$sodium/prefix/include" \
    -DPELLORAN_SODIUM_LIBRARY="$sodium/prefix/lib/libsodium.a" "$@" >"$dir/core.configure.log" 2>&1 \
    || { cat "$dir/core.configure.log"; exit 1; }
cmake --build "$dir/core" --parallel "$(nproc)" ${PELLORAN_TARGETS:+--target $PELLORAN_TARGETS}
/usr/bin/python3 "$root/web/make-page.py" --core-dir "$dir/core" --site "$dir/site" \
    --single-file "$dir/pelloran-web.html"
