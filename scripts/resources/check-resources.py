#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the properties of resources/ that the program relies on.

Byte counts the code passes with the embedded arrays, the images' view boxes
and colours, the translation table's shape and the font's names and
coverage. Exits non-zero on the first kind of problem it finds listed.

Needs python3-fonttools for the font part (skipped with a note without it).
    /usr/bin/python3 scripts/resources/check-resources.py
"""

import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.normpath(os.path.join(HERE, "..", "..", "resources"))
SVG = "{http://www.w3.org/2000/svg}"

EMBEDDED_SIZES = {
    "background.svg": 16441,
    "Stelvane_Logo.svg": 5945,
    "SimplifiedChinese.lng": 434,
}
IDEOGRAPHS = "件到功升固在备成找择提效文新无时更未正的示级设误超选错"

problems = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        problems.append(what)


def read(name):
    with open(os.path.join(RES, name), "rb") as f:
        return f.read()


def colours(data):
    return sorted(set(c.upper() for c in re.findall(rb"#[0-9A-Fa-f]{6}\b", data)))


def check_sizes():
    for name, size in EMBEDDED_SIZES.items():
        n = len(read(name))
        check(n == size, "%s is %d bytes (want %d)" % (name, n, size))


def check_background():
    data = read("background.svg")
    root = ET.fromstring(data)
    check(root.get("viewBox") == "0 0 400 200" and root.get("width") == "400"
          and root.get("height") == "200", "background view box 0 0 400 200")
    check(colours(data) == [b"#2B2D32", b"#5EACF5"], "background colours %s" % colours(data))
    rects = [e for e in root if e.tag == SVG + "rect"]
    check(len(rects) == 1 and rects[0].get("fill") == "#2B2D32"
          and rects[0].get("width") == "400" and rects[0].get("height") == "200",
          "background base rectangle")
    clip = root.find(".//%sclipPath" % SVG)
    check(clip is not None, "background has a clip path")
    outer = [e for e in root.iter(SVG + "g") if e.get("opacity") == "0.1" and e.get("fill") == "#5EACF5"]
    inner = [g for o in outer for g in o if g.tag == SVG + "g" and g.get("opacity") == "0.1"]
    check(len(outer) == 1 and len(inner) == 1, "pattern group at 0.1 with an inner group at 0.1")


def check_logo():
    data = read("Stelvane_Logo.svg")
    root = ET.fromstring(data)
    check(root.get("viewBox") == "0 0 147 31" and root.get("width") == "147"
          and root.get("height") == "31", "logo view box 0 0 147 31")
    check(colours(data) == [b"#E19F11"], "logo uses only #E19F11: %s" % colours(data))
    shapes = [e for e in root.iter() if e.tag != SVG + "svg"]
    check(len(shapes) == 2 and all(e.tag == SVG + "path" and e.get("fill") == "#E19F11" for e in shapes),
          "logo is two amber paths")
    check(len(shapes) == 2 and re.fullmatch(r"translate\(8[ ,]+25\)", shapes[1].get("transform", "")) is not None,
          "second logo shape at (8, 25)")


def check_lng():
    data = read("SimplifiedChinese.lng")
    check(not data.startswith(b"\xef\xbb\xbf") and b"\r" not in data, "lng has no BOM and no CR")
    check(data.count(b"\n") == 15 and data.endswith(b"\n"), "lng has 15 line feeds")
    lines = data.decode("utf-8").split("\n")[:-1]
    check(lines[:3] == ["language: [SimplifiedChinese]", "countries: [cn]", ""], "lng header")
    entries = [re.fullmatch(r'"([^"]+)" = "([^"]+)"', l) for l in lines[3:]]
    check(len(entries) == 12 and all(entries), "lng has 12 well-formed entries")
    used = sorted(set(c for c in data.decode("utf-8") if ord(c) > 127))
    check(used == sorted(IDEOGRAPHS), "lng uses exactly the 27 ideographs the font carries")


def check_font():
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        print("note: fontTools missing, font not checked (apt-get install python3-fonttools)")
        return
    path = os.path.join(RES, "NotoSansCJKsc-Light.ttf")
    font = TTFont(path)
    names = {i: font["name"].getDebugName(i) for i in (1, 2, 6, 16, 17)}
    check(names == {1: "Noto Sans CJK SC Light", 2: "Regular", 6: "NotoSansCJKsc-Light",
                    16: "Noto Sans CJK SC", 17: "Light"}, "font names %s" % names)
    check(font.sfntVersion == "\x00\x01\x00\x00" and "glyf" in font and "CFF " not in font,
          "font has TrueType outlines")
    check(font["head"].unitsPerEm == 1000 and font["OS/2"].usWeightClass == 300,
          "font 1000 units per em, weight 300")
    cmap = font.getBestCmap()
    glyf = font["glyf"]
    missing = []
    signatures = read("SimplifiedChineseSignatures.lng").decode("utf-8")
    more = sorted(set(c for c in signatures if ord(c) > 127) - set(IDEOGRAPHS))
    for ch in [chr(c) for c in range(0x20, 0x7F)] + list(IDEOGRAPHS) + more:
        g = cmap.get(ord(ch))
        if g is None or (ch != " " and glyf[g].numberOfContours <= 0):
            missing.append(ch)
    check(not missing, "font outlines for space, ASCII, 27 ideographs and the signature table's characters %s"
          % ("" if not missing else "missing " + "".join(missing)))
    print("     font: %d glyphs, %d bytes" % (font["maxp"].numGlyphs, os.path.getsize(path)))


def check_icon():
    data = read("icon.ico")
    _, kind, count = struct.unpack("<HHH", data[:6])
    found = []
    for i in range(count):
        w, h, _, _, _, bpp, size, off = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        png = data[off:off + 4] == b"\x89PNG"
        found.append((w or 256, bpp, "png" if png else "bmp", size))
    want = [(16, 32, "bmp", 1128), (32, 32, "bmp", 4264), (48, 32, "bmp", 9640)]
    check(kind == 1 and found[:3] == want and found[3][:3] == (256, 32, "png"),
          "icon.ico images %s" % found)
    png = read("icon.png")
    w, h = struct.unpack(">II", png[16:24])
    check(png[:8] == b"\x89PNG\r\n\x1a\n" and (w, h) == (1024, 1024) and png[25] == 6,
          "icon.png is 1024 x 1024 RGBA")


def check_hicolor():
    sizes = (16, 22, 24, 32, 48, 64, 128, 256, 512)
    found = {}
    for size in sizes:
        png = read(os.path.join("hicolor", "icon-%d.png" % size))
        found[size] = struct.unpack(">II", png[16:24]) + (png[25],)
    check(all(found[s] == (s, s, 6) for s in sizes), "hicolor/icon-N.png are N x N RGBA: %s" % found)


def main():
    check_sizes()
    check_background()
    check_logo()
    check_lng()
    check_font()
    check_icon()
    check_hicolor()
    print("all ok" if not problems else "%d problem(s)" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
