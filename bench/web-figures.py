#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Figures of the web page, printed, never judged: what a browser transfers for
it compressed (gzip -9, as a server sends it), with and without the Chinese
glyphs and translations, and the single file's size.

    bench/web-figures.py BUILD_DIR     (the folder scripts/build-web.sh made)
"""
import gzip
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def site_sizes(folder):
    raw = compressed = 0
    rows = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        packed = len(gzip.compress(data, 9))
        rows.append((name, len(data), packed))
        raw += len(data)
        compressed += packed
    return rows, raw, compressed


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "web")
    rows, raw, compressed = site_sizes(os.path.join(build, "site"))
    print("web page, served: file, bytes, gzip -9 bytes")
    for name, size, packed in rows:
        print(f"  {name:24} {size:8} {packed:8}")
    print(f"  {'total':24} {raw:8} {compressed:8}")
    with tempfile.TemporaryDirectory() as scratch:
        latin = os.path.join(scratch, "site")
        subprocess.run([sys.executable, os.path.join(ROOT, "web", "make-page.py"), "--core-dir",
                        os.path.join(build, "core"), "--site", latin, "--latin-only"], check=True)
        _, latin_raw, latin_compressed = site_sizes(latin)
    print(f"without the Chinese glyphs and texts: {latin_raw} bytes, {latin_compressed} compressed "
          f"({compressed - latin_compressed} compressed bytes for Chinese)")
    single = os.path.join(build, "pelloran-web.html")
    with open(single, "rb") as f:
        data = f.read()
    print(f"single file: {len(data)} bytes, {len(gzip.compress(data, 9))} compressed")
    core = os.path.join(build, "site", "pelloran-core.wasm")
    print(f"core: {os.path.getsize(core)} bytes of WebAssembly, "
          f"{os.path.getsize(os.path.join(build, 'site', 'pelloran-core.js'))} bytes of glue")


if __name__ == "__main__":
    main()
