#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package the project needs to build, test and run.
# Idempotent: packages already present are skipped (scripts/install-packages.sh).
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  # build
  cmake g++ make pkg-config ccache
  juce-modules-source juce-tools
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
  libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libxrender-dev
  libpng-dev libjpeg-dev zlib1g-dev
  libcli11-dev
  libsodium-dev  # signatures and the image's hashes (trust/)
  python3  # pelloran-cli's manual page and bash completion, written from its help at build time
  # packages: the .deb's dependencies computed by dpkg-shlibdeps, the zip's entries
  # sorted and dated, and what differs between two builds shown (scripts/test.sh repro)
  dpkg-dev strip-nondeterminism diffoscope
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev valgrind time
  minisign  # the tests sign images and make their keys at run time
  # GUI tests in a virtual X server
  xvfb xdotool x11-utils imagemagick python3-xlib python3-pil python3-pytest
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim locales
  gdb  # stacks of a program that hangs in a GUI test
  # package tests: the desktop entry and AppStream metadata validated, the zip unpacked
  desktop-file-utils appstream unzip
  man-db  # pelloran-cli's manual page shown as a user reads it
  # the web page: the core in WebAssembly, the browser its tests drive, and the
  # Latin-only typeface of its size figure
  emscripten chromium python3-fonttools
  # libsodium for the page, built from Debian's source (scripts/build-libsodium.sh)
  autoconf automake libtool
  # the kernel stage: Debian's own kernel booted in an emulated machine (its image is
  # fetched and unpacked by scripts/kernel-vm.sh, never installed), a shell and module
  # loading in the guest, and udev for the browser's device list there
  qemu-system-x86 busybox-static kmod udev
  alsa-utils  # aseqdump, aconnect and amidi: what each sequencer client and card moved
)
# Node and npm come with a machine's own Node where it has one; Debian's packages
# otherwise (the browser tests' playwright-core is installed from npm below).
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" "${packages[@]}"

# libsodium's source for the page's WebAssembly.
bash "$(dirname "${BASH_SOURCE[0]}")/enable-deb-src.sh"

# The Chinese interface test runs under LANG=zh_CN.UTF-8.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# The browser tests' driver, at the versions of its lock file.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
web_tests="$root/tests/web"
if ! [ "$web_tests/node_modules/.package-lock.json" -nt "$web_tests/package-lock.json" ]; then
  npm ci --prefix "$web_tests" --no-audit --no-fund --loglevel=error
fi
