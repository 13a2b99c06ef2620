#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Regenerates resources/NotoSansCJKsc-Light.ttf, the interface typeface, and
resources/NotoSansCJKsc-Light.copyright, its notice and licence.

The font is a small subset of Noto Sans CJK SC Light: the space, printable
ASCII and every other character of the window's Simplified Chinese translation
tables (resources/*.lng), ideographs and punctuation. The
Debian CJK fonts ship CFF outlines in a .ttc collection; the program wants a
plain TrueType file, so the subset's cubic outlines are converted to
quadratic glyf outlines.

With --page, the web page's typeface (web/page/NotoSansCJKsc-Light.ttf): the
same, widened by every character of the window's and the page's tables.

Needs (Debian): fonts-noto-cjk-extra (the Light weight) and python3-fonttools,
which it installs itself where they are missing (as root, or through sudo):
    /usr/bin/python3 scripts/resources/make-font-subset.py [--page]

The output is deterministic: the source's timestamps are kept. The notice is
Debian's copyright file of the fonts the subset is made from, with the full SIL
Open Font License, which has to travel with the embedded font in every package.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys

PACKAGES = ["fonts-noto-cjk-extra", "python3-fonttools"]


def install_missing_packages():
    missing = [p for p in PACKAGES
               if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True)
               .stdout.strip() != "install ok installed"]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    print("installing " + " ".join(missing), file=sys.stderr)
    # Another apt at work holds the lock: wait for it rather than fail.
    apt = sudo + ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "-q"]
    subprocess.run(sudo + ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-q", "update"], check=True)
    subprocess.run(apt + ["install", "--no-install-recommends"] + missing, check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


install_missing_packages()

from fontTools import subset  # noqa: E402 (installed just above where missing)
from fontTools.pens.cu2quPen import Cu2QuPen  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402
from fontTools.ttLib import TTCollection, newTable  # noqa: E402

FAMILY = "Noto Sans CJK SC Light"
TYPO_FAMILY = "Noto Sans CJK SC"
TYPO_STYLE = "Light"
PS_NAME = "NotoSansCJKsc-Light"

# Space and printable ASCII: English texts, file names, device info, percentages.
ASCII = "".join(chr(c) for c in range(0x20, 0x7F))

# Largest deviation, in font units (1000 per em), of the quadratic curves from
# the cubic originals. One unit is invisible at interface sizes.
MAX_ERR = 1.0

SEARCH = [
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Light.ttc",
    "/usr/share/fonts/opentype/noto/*.ttc",
]

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "..", "resources", "NotoSansCJKsc-Light.ttf")

# fonts-noto-cjk-extra depends on fonts-noto-cjk, whose folder holds the copyright
# file of their common source package.
NOTICE_SOURCE = "/usr/share/doc/fonts-noto-cjk/copyright"
DEFAULT_NOTICE = os.path.join(HERE, "..", "..", "resources", "NotoSansCJKsc-Light.copyright")


def name_of(font, name_id):
    rec = font["name"].getName(name_id, 3, 1, 0x409)
    return rec.toUnicode() if rec else None


def install_fonts():
    """Debian's fonts-noto-cjk-extra, which holds the Light weight."""
    command = ["apt-get", "install", "-y", "fonts-noto-cjk-extra"]
    if os.geteuid() != 0:
        command = ["sudo"] + command
    print("installing fonts-noto-cjk-extra: " + " ".join(command))
    subprocess.run(command, check=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def find_source(explicit, may_install=True):
    """Returns (path, index) of the SC Light member of a CJK collection."""
    paths = [explicit] if explicit else []
    for pattern in SEARCH:
        paths += sorted(glob.glob(pattern))
    for path in paths:
        if not os.path.exists(path):
            continue
        coll = TTCollection(path, lazy=True)
        for index, font in enumerate(coll.fonts):
            if (name_of(font, 16) == TYPO_FAMILY and name_of(font, 17) == TYPO_STYLE) \
                    or name_of(font, 6) == PS_NAME:
                return path, index
    if may_install and not explicit:
        install_fonts()
        return find_source(explicit, may_install=False)
    sys.exit("no collection with %s %s found; apt-get install fonts-noto-cjk-extra"
             % (TYPO_FAMILY, TYPO_STYLE))


ROOT = os.path.join(HERE, "..", "..")
PAGE_OUT = os.path.join(ROOT, "web", "page", "NotoSansCJKsc-Light.ttf")
# The window shows the texts of its tables; the page those and its own, punctuation included.
WINDOW_TABLES = [os.path.join(ROOT, "resources", "SimplifiedChinese.lng"),
                 os.path.join(ROOT, "resources", "SimplifiedChineseSignatures.lng")]
PAGE_TABLES = [WINDOW_TABLES[0], os.path.join(ROOT, "web", "page", "SimplifiedChinese.lng")]


def table_characters(tables):
    import re
    found = set()
    for table in tables:
        with open(table, encoding="utf-8") as f:
            for line in f:
                entry = re.fullmatch(r'\s*".*"\s*=\s*"(.*)"\s*', line.rstrip("\n"))
                if entry:
                    found.update(c for c in entry[1] if ord(c) >= 0x7F)
    return "".join(sorted(found))


def make_subset(font, characters):
    opts = subset.Options()
    opts.layout_features = []          # JUCE shapes nothing here; no GSUB/GPOS needed
    opts.drop_tables += ["BASE", "GDEF", "GSUB", "GPOS", "VORG", "vhea", "vmtx", "DSIG"]
    opts.hinting = False
    opts.notdef_outline = True         # a visible box beats an invisible gap
    opts.name_IDs = ["*"]              # keep notices, credits and licence text
    opts.name_languages = ["*"]
    opts.name_legacy = True
    opts.glyph_names = False
    opts.prune_unicode_ranges = True
    opts.recalc_average_width = True
    opts.recalc_max_context = True
    opts.recalc_timestamp = False
    s = subset.Subsetter(opts)
    s.populate(unicodes=[ord(c) for c in ASCII + characters])
    s.subset(font)


def cff_to_glyf(font):
    """Replaces the CFF table by quadratic glyf/loca outlines."""
    order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()

    glyf = newTable("glyf")
    glyf.glyphOrder = order
    glyf.glyphs = {}
    for name in order:
        tt_pen = TTGlyphPen(None)
        # PostScript contours run counter-clockwise; TrueType wants clockwise.
        glyph_set[name].draw(Cu2QuPen(tt_pen, MAX_ERR, reverse_direction=True))
        glyf.glyphs[name] = tt_pen.glyph()

    del font["CFF "]
    font["glyf"] = glyf
    font["loca"] = newTable("loca")

    # Left side bearings must match the new outlines' xMin.
    hmtx = font["hmtx"]
    for name in order:
        g = glyf.glyphs[name]
        g.recalcBounds(glyf)
        adv, _ = hmtx.metrics[name]
        hmtx.metrics[name] = (adv, getattr(g, "xMin", 0))

    maxp = newTable("maxp")
    maxp.tableVersion = 0x00010000
    maxp.numGlyphs = len(order)
    for field in ("maxZones",):
        setattr(maxp, field, 1)
    for field in ("maxPoints", "maxContours", "maxCompositePoints",
                  "maxCompositeContours", "maxTwilightPoints", "maxStorage",
                  "maxFunctionDefs", "maxInstructionDefs", "maxStackElements",
                  "maxSizeOfInstructions", "maxComponentElements",
                  "maxComponentDepth"):
        setattr(maxp, field, 0)
    font["maxp"] = maxp

    post = font["post"]
    post.formatType = 3.0              # no glyph names: smallest, and nothing reads them
    post.extraNames = []
    post.mapping = {}

    # Unhinted outlines: ask Windows for grayscale, symmetric smoothing at all sizes.
    gasp = newTable("gasp")
    gasp.version = 1
    gasp.gaspRange = {0xFFFF: 0x000A}
    font["gasp"] = gasp

    font["head"].glyphDataFormat = 0
    font.sfntVersion = "\x00\x01\x00\x00"


def set_names(font):
    """Pins the names the program and the OS look the face up by."""
    name = font["name"]
    wanted = {1: FAMILY, 2: "Regular", 4: FAMILY, 6: PS_NAME,
              16: TYPO_FAMILY, 17: TYPO_STYLE}
    for name_id, text in wanted.items():
        name.setName(text, name_id, 3, 1, 0x409)
    font["OS/2"].usWeightClass = 300


def write_notice(source=NOTICE_SOURCE, out=DEFAULT_NOTICE):
    out = os.path.normpath(out)
    shutil.copyfile(source, out)
    print("%s: from %s" % (out, source))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--source", help="a .ttc collection holding Noto Sans CJK SC Light")
    ap.add_argument("-o", "--output")
    ap.add_argument("--page", action="store_true",
                    help="the web page's typeface: also every character of both translation tables")
    args = ap.parse_args()
    output = args.output or (PAGE_OUT if args.page else DEFAULT_OUT)

    path, index = find_source(args.source)
    coll = TTCollection(path, lazy=False)
    font = coll.fonts[index]
    if font["head"].unitsPerEm != 1000:
        sys.exit("unexpected units per em: %d" % font["head"].unitsPerEm)

    make_subset(font, table_characters(PAGE_TABLES if args.page else WINDOW_TABLES))
    cff_to_glyf(font)
    set_names(font)

    font.recalcTimestamp = False
    font.recalcBBoxes = True
    out = os.path.normpath(output)
    font.save(out)
    print("%s: %d glyphs, %d bytes (from %s #%d)"
          % (out, len(font.getGlyphOrder()), os.path.getsize(out), path, index))
    if not args.page:
        write_notice()


if __name__ == "__main__":
    main()
