#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds one build tree: scripts/build.sh <dir> [cmake options...]
# PELLORAN_TARGETS, when set, names the targets to build instead of all of them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/source-date.sh"
dir="$1"; shift
mkdir -p "$(dirname "$dir")"  # for the configure log beside the tree
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.configure.log" 2>&1 \
    || { mkdir -p "$dir"; cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" --parallel "$(nproc)" ${PELLORAN_TARGETS:+--target $PELLORAN_TARGETS}
