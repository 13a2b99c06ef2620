#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a static libsodium from Debian's own source package, for the targets Debian
# has no build of: the Windows programs (MinGW) and the web page (emscripten).
#   scripts/build-libsodium.sh windows|web WORK-DIR
# Installs into WORK-DIR/prefix (include/, lib/libsodium.a) with Debian's copyright
# file in share/doc/libsodium; skips a build of the same source version. Needs the
# deb-src entry of scripts/install-windows-deps.sh or scripts/install-deps.sh.
set -euo pipefail
target="$1"
work="$(realpath -m "$2")"
prefix="$work/prefix"
stamp="$prefix/.libsodium.built"
mkdir -p "$work/src" "$prefix"

version="$(apt-cache showsrc libsodium | sed -n 's/^Version: //p' | sort -Vr | head -1)"
if [ -z "$version" ]; then
    echo "No source package of libsodium: the deb-src entry is missing." >&2
    exit 1
fi
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$target $version" ]; then
    echo "libsodium $version ($target): already built"
    exit 0
fi

src="$work/src/libsodium"
rm -rf "$src" && mkdir -p "$src"
(cd "$src" && apt-get source -qq "libsodium=$version" >/dev/null 2>&1) || {
    echo "Cannot fetch the source of libsodium $version." >&2
    exit 1
}
srcdir="$(find "$src" -mindepth 1 -maxdepth 1 -type d | head -1)"
echo "libsodium $version ($target): building"

# Only what verifying needs is used, but the whole library is built: the linker keeps
# what is called. No assembly and no threads, so both targets build the same C.
common=(--prefix="$prefix" --disable-shared --enable-static --disable-dependency-tracking
        --disable-asm --disable-ssp --disable-debug)
cd "$srcdir"
# The source package carries no configure script: it is made here, as Debian's build does.
autoreconf -fi >"$work/libsodium.autoreconf.log" 2>&1 || { tail -20 "$work/libsodium.autoreconf.log"; exit 1; }
case "$target" in
    windows)
        ./configure --host=x86_64-w64-mingw32 "${common[@]}" >"$work/libsodium.configure.log" 2>&1 ;;
    web)
        # emscripten's own settings for libsodium's source (its dist-build/emscripten.sh):
        # no pthreads, and nothing that needs a file system or a random device at run time
        # is called by the page, which only verifies.
        export NODE_PATH=/usr/share/nodejs
        CFLAGS="-Os" emconfigure ./configure --host=wasm32-unknown-emscripten "${common[@]}" --without-pthreads \
            >"$work/libsodium.configure.log" 2>&1 ;;
    *)
        echo "usage: scripts/build-libsodium.sh windows|web WORK-DIR" >&2
        exit 2 ;;
esac || { tail -40 "$work/libsodium.configure.log"; exit 1; }
if [ "$target" = web ]; then
    emmake make -j2 install >"$work/libsodium.build.log" 2>&1 || { tail -40 "$work/libsodium.build.log"; exit 1; }
else
    make -j2 install >"$work/libsodium.build.log" 2>&1 || { tail -40 "$work/libsodium.build.log"; exit 1; }
fi
install -D -m 644 "$srcdir/debian/copyright" "$prefix/share/doc/libsodium/copyright"
echo "$target $version" >"$stamp"
