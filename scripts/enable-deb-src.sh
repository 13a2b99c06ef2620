#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Adds source entries mirroring the binary ones, so that 'apt-get source' fetches the
# very versions the native build links against (the libraries built from Debian's
# source for Windows and the page), and refreshes the lists once when it adds them.
# Idempotent.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

src_deb822=/etc/apt/sources.list.d/pelloran-deb-src.sources
src_oneline=/etc/apt/sources.list.d/pelloran-deb-src.list
if [ ! -f "$src_deb822" ] && [ ! -f "$src_oneline" ] \
   && ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  # deb822 files: copy every stanza of a Debian archive with Types: deb-src.
  tmp="$(mktemp)"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS=""; ORS="\n\n" }
         /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ { gsub(/Types:[^\n]*/, "Types: deb-src"); print }' \
      "$f" >>"$tmp"
  done
  [ -s "$tmp" ] && $SUDO install -m 644 "$tmp" "$src_deb822"
  # One-line sources.list: the same lines with deb-src.
  grep -sE '^deb [^#]*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$tmp" || true
  [ -s "$tmp" ] && $SUDO install -m 644 "$tmp" "$src_oneline"
  rm -f "$tmp"
  if [ ! -f "$src_deb822" ] && [ ! -f "$src_oneline" ]; then
    echo "No Debian archive in the apt sources; cannot add a deb-src entry." >&2
    exit 1
  fi
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
fi
