#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds static libpng, libjpeg and libsodium for Windows from Debian's own source
# packages (Debian's JUCE has its bundled copies removed, and Debian ships no
# MinGW builds of them). Installs into <build-dir>/winlibs/prefix, each with
# its Debian copyright file in share/doc/<source package>; skips a library
# already built from the same source version.
#   scripts/build-windows-libs.sh [build-dir]   (default: build/windows)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/windows}")"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
work="$build/winlibs"
prefix="$work/prefix"
mkdir -p "$work/src" "$prefix"

# build_one <source package> <extra headers to install> <cmake options...>
build_one() {
  local srcpkg="$1" extra_headers="$2"; shift 2
  local stamp="$prefix/.$srcpkg.built"
  local notice="$prefix/share/doc/$srcpkg/copyright"
  if [ -f "$stamp" ]; then
    echo "$srcpkg $(cat "$stamp"): already built"
    # Trees built before the notices were kept: take it from the source still there.
    if [ ! -f "$notice" ]; then
      install -D -m 644 "$(find "$work/src/$srcpkg" -mindepth 3 -maxdepth 3 -path '*/debian/copyright' | head -1)" "$notice"
    fi
    return
  fi
  # Newest version the archive actually serves (a mirror may lag behind
  # the index by a security update).
  local version="" srcdir="" v upstream
  for v in $(apt-cache showsrc "$srcpkg" | sed -n 's/^Version: //p' | sort -Vr | uniq); do
    upstream="${v#*:}"; upstream="${upstream%-*}"
    rm -rf "$work/src/$srcpkg" && mkdir -p "$work/src/$srcpkg"
    if (cd "$work/src/$srcpkg" && apt-get source -qq "$srcpkg=$v" >/dev/null 2>&1); then
      version="$v"
      srcdir="$(find "$work/src/$srcpkg" -mindepth 1 -maxdepth 1 -type d | head -1)"
      break
    fi
  done
  if [ -z "$version" ] || [ -z "$srcdir" ]; then
    echo "Cannot fetch the source of $srcpkg; run scripts/install-windows-deps.sh first." >&2
    exit 1
  fi
  echo "$srcpkg $version: building"
  # Where the build happens stays out of the objects (see cmake/Reproducible.cmake).
  local obj="$work/obj-$srcpkg"
  rm -rf "$obj"
  cmake -S "$srcdir" -B "$obj" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_C_FLAGS="-ffile-prefix-map=$work/=" \
        "$@" >"$obj.configure.log" 2>&1 \
    || { cat "$obj.configure.log"; exit 1; }
  cmake --build "$obj" -j2 >"$obj.build.log" 2>&1 || { tail -50 "$obj.build.log"; exit 1; }
  cmake --install "$obj" >/dev/null
  local h
  for h in $extra_headers; do install -m 644 "$srcdir/$h" "$prefix/include/"; done
  # The library's notice, for the packages of the programs that link it in.
  install -D -m 644 "$srcdir/debian/copyright" "$notice"
  echo "$version" >"$stamp"
}

# zlib comes from libz-mingw-w64-dev in the MinGW root.
build_one libpng1.6 "" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
                    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
# Debian's libjpeg62-turbo-dev also installs the private jpegint.h, which
# JUCE's JPEG loader includes.
build_one libjpeg-turbo jpegint.h -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
                        -DCMAKE_ASM_NASM_COMPILER=nasm
# JUCE includes jpeglib.h inside a namespace of its own and then names
# that namespace's 'boolean'. With <windows.h> read first, the Windows
# jconfig.h skips its typedef (rpcndr.h has a global one), so the name is
# missing there. Declare it always: the same unsigned char, which C++ (and
# C11) allow twice; it is what JUCE's own MinGW build of the library does.
sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
    "$prefix/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"

# libsodium is built with its own autotools, into the same prefix.
bash "$root/scripts/build-libsodium.sh" windows "$work"

echo "Windows libraries in $prefix"
