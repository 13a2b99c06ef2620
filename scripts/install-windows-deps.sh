#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the Windows cross build and its Wine checks need, and the
# deb-src entry that lets scripts/build-windows-libs.sh fetch Debian's own
# libpng, libjpeg and libsodium sources. Idempotent.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  # cross compiler (posix threads: JUCE needs std::mutex), windres, zlib
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  # command-line parsing of pelloran-cli.exe (header-only, shared with the native build)
  libcli11-dev
  # cross-building libpng and libjpeg from Debian source
  dpkg-dev cmake make nasm
  # and libsodium (autotools: scripts/build-libsodium.sh)
  autoconf automake libtool
  # checks: PE reading, icons, Wine in a virtual X server, CJK message boxes
  python3-pefile icoutils wine wine64 fonts-wine
  # Wine's preloader, only suggested by wine64: it reserves the fixed addresses Wine
  # needs (the shared user data at 0x7ffe0000 among them) before anything else is
  # mapped. Without it about one start in three thousand died at once, exit 1 or 66
  # ("failed to map the shared user data").
  wine64-preloader
  xvfb xdotool python3-xlib python3-pil python3-pytest imagemagick
  fonts-wqy-microhei tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim locales
)

# Debian's source packages, for the libraries built from them.
bash "$(dirname "${BASH_SOURCE[0]}")/enable-deb-src.sh"

bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" "${packages[@]}"

# The Chinese interface check runs under LANG=zh_CN.UTF-8.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
