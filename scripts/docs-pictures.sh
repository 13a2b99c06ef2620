#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the README's pictures of the panel (docs/panel-*.png): the GUI tests
# that walk through an update, in English and in Chinese, take them from the
# real window in a virtual X server; this copies them into docs/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/install-deps.sh"
mkdir -p "$root/build"
bash "$root/scripts/build.sh" "$root/build/release"

shots="$(mktemp -d)"
trap 'rm -rf "$shots"' EXIT
PELLORAN_BUILD_DIR="$root/build/release" PELLORAN_SCREENSHOTS="$shots" \
    /usr/bin/python3 -m pytest -q "$root/tests/gui/test_update.py" \
    -k "test_full_update_succeeds or test_chinese_interface"
cp -v "$shots"/docs/panel-*.png "$root/docs/"
