# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the build and package scripts. Exports SOURCE_DATE_EPOCH, the one
# time that goes into what they make (the compilers' __DATE__ and __TIME__, the
# archives' entries), so that the same sources give the same bytes: the time of
# the commit, or without git (an unpacked source archive) the release date in
# CMakeLists.txt. A value already set is kept.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    _pelloran_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    if [ -e "$_pelloran_root/.git" ] && command -v git >/dev/null; then
        SOURCE_DATE_EPOCH="$(git -C "$_pelloran_root" log -1 --format=%ct)"
    else
        _pelloran_date="$(sed -n 's/^set(PELLORAN_RELEASE_DATE \([0-9-]*\))$/\1/p' "$_pelloran_root/CMakeLists.txt")"
        [ -n "$_pelloran_date" ] || { echo "No PELLORAN_RELEASE_DATE in CMakeLists.txt" >&2; exit 1; }
        SOURCE_DATE_EPOCH="$(date -u -d "$_pelloran_date" +%s)"
        unset _pelloran_date
    fi
    unset _pelloran_root
fi
export SOURCE_DATE_EPOCH
