#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Regenerates resources/icon.png, resources/icon.ico and resources/hicolor/, the
application icon.

A round navy badge: a radial gradient with a dial of small rectangular ticks
around a level-meter of small rectangular cells, transparent outside the
circle. Drawn at four times the final size and reduced, for clean edges.
icon.ico holds 16, 32 and 48 px as 32-bit images with alpha and 256 px as PNG.
hicolor/icon-N.png are the sizes a Linux desktop looks up in its hicolor icon
theme (installed there under the program's application id); the window program
also embeds one of them as its window icon on Linux.

Needs (Debian): python3-pil, icoutils.
    apt-get install -y python3-pil icoutils
    /usr/bin/python3 scripts/resources/make-icon.py
"""

import math
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops, ImageDraw

SIZE = 1024
SS = 4                                  # supersampling factor
S = SIZE * SS

CENTRE_COL = (0x10, 0x40, 0x60)         # #104060, lightest navy
EDGE_COL = (0x00, 0x10, 0x30)           # #001030, darkest navy
RIM_COL = (0x0C, 0x2E, 0x52, 255)
MARK_COL = (0x5E, 0xAC, 0xF5)           # the interface's accent blue

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.normpath(os.path.join(HERE, "..", "..", "resources"))

# The freedesktop hicolor sizes, from the tiniest menu icon to a software centre's.
HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def lerp(a, b, t):
    return int(round(a + (b - a) * t))


def gradient(radius):
    """Radial gradient from CENTRE_COL at the centre to EDGE_COL at radius."""
    dist = Image.radial_gradient("L").resize((S, S), Image.BILINEAR)
    # radial_gradient's value is the distance from the centre of a 256 px
    # square; scaled up, one step is S / 256 of our pixels.
    per_step = S / 256.0 / radius
    chans = []
    for c0, c1 in zip(CENTRE_COL, EDGE_COL):
        lut = [lerp(c0, c1, min(1.0, v * per_step) ** 1.3) for v in range(256)]
        chans.append(dist.point(lut))
    return Image.merge("RGB", chans).convert("RGBA")


def rotated_rect(cx, cy, length, width, angle):
    """Corners of a length x width rectangle centred on (cx, cy), its long
    side along angle (radians)."""
    ca, sa = math.cos(angle), math.sin(angle)
    hl, hw = length / 2, width / 2
    return [(cx + ca * dx - sa * dy, cy + sa * dx + ca * dy)
            for dx, dy in ((-hl, -hw), (hl, -hw), (hl, hw), (-hl, hw))]


def marks_layer(radius):
    layer = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    c = S / 2

    # dial: two rings of radial ticks, every fifth one longer and brighter
    for ring, (r, n, alpha) in enumerate(((radius * 0.86, 60, 150), (radius * 0.74, 40, 90))):
        for i in range(n):
            a = 2 * math.pi * i / n - math.pi / 2
            major = i % 5 == 0
            length = radius * (0.085 if major else 0.05) * (1 if ring == 0 else 0.8)
            width = radius * (0.022 if major else 0.014)
            x, y = c + r * math.cos(a), c + r * math.sin(a)
            d.polygon(rotated_rect(x, y, length, width, a),
                      fill=MARK_COL + (alpha + (70 if major else 0),))

    # level meter: columns of small cells; lit cells brighter, the rest faint
    levels = [3, 5, 8, 6, 9, 7, 4, 6, 3]
    cols, rows = len(levels), 10
    cell_w, cell_h = radius * 0.075, radius * 0.04
    gap_x, gap_y = radius * 0.03, radius * 0.025
    total_w = cols * cell_w + (cols - 1) * gap_x
    total_h = rows * cell_h + (rows - 1) * gap_y
    x0, y0 = c - total_w / 2, c - total_h / 2 + radius * 0.02
    for col, level in enumerate(levels):
        for row in range(rows):
            lit = row < level
            x = x0 + col * (cell_w + gap_x)
            y = y0 + total_h - (row + 1) * cell_h - row * gap_y
            alpha = (120 + 12 * row) if lit else 38
            d.rectangle([x, y, x + cell_w, y + cell_h], fill=MARK_COL + (min(alpha, 255),))
    return layer


def draw_badge():
    radius = S * 0.47
    c = S / 2
    img = gradient(radius)

    rim = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    ImageDraw.Draw(rim).ellipse([c - radius, c - radius, c + radius, c + radius],
                                outline=RIM_COL, width=int(radius * 0.035))
    img = Image.alpha_composite(img, rim)
    img = Image.alpha_composite(img, marks_layer(radius))

    mask = Image.new("L", (S, S), 0)
    ImageDraw.Draw(mask).ellipse([c - radius, c - radius, c + radius, c + radius], fill=255)
    img.putalpha(ImageChops.multiply(img.getchannel("A"), mask))
    # Box-average the supersampled picture: exact coverage, no ringing.
    return img.reduce(SS)


def finish(img):
    """Cuts the filter's ringing outside the badge, so everything beyond its
    anti-aliased edge is fully transparent, and zeroes the colour of
    transparent pixels."""
    n = img.size[0]
    r2 = (n * 0.47 + 0.5) ** 2
    c = (n - 1) / 2                     # centre in pixel-centre coordinates
    disk = Image.new("L", img.size, 0)
    disk.putdata([255 if (x - c) ** 2 + (y - c) ** 2 <= r2 else 0
                  for y in range(n) for x in range(n)])
    img = img.copy()
    img.putalpha(ImageChops.darker(img.getchannel("A"), disk))
    black = Image.new("RGBA", img.size, (0, 0, 0, 0))
    return Image.composite(img, black, img.getchannel("A").point(lambda a: 255 if a else 0))


def reduced(icon, size):
    # Lanczos keeps the small sizes crisp; Pillow filters RGBA premultiplied,
    # so the transparent outside does not darken the edge.
    return finish(icon.resize((size, size), Image.LANCZOS))


def main():
    icon = finish(draw_badge())
    png = os.path.join(RES, "icon.png")
    icon.save(png, optimize=True)

    with tempfile.TemporaryDirectory() as tmp:
        paths = {}
        for size in (16, 32, 48, 256):
            paths[size] = os.path.join(tmp, "%d.png" % size)
            reduced(icon, size).save(paths[size], optimize=True)
        ico = os.path.join(RES, "icon.ico")
        # -b 32 keeps the full alpha channel in the small BMP images.
        subprocess.run(["icotool", "-c", "-b", "32", "-o", ico,
                        paths[16], paths[32], paths[48], "-r", paths[256]], check=True)

    hicolor = os.path.join(RES, "hicolor")
    os.makedirs(hicolor, exist_ok=True)
    for size in HICOLOR_SIZES:
        reduced(icon, size).save(os.path.join(hicolor, "icon-%d.png" % size), optimize=True)

    print("%s: %d bytes" % (png, os.path.getsize(png)))
    print("%s: %d bytes" % (ico, os.path.getsize(ico)))
    print("%s: %s px" % (hicolor, ", ".join(map(str, HICOLOR_SIZES))))
    subprocess.run(["icotool", "-l", ico], check=True)


if __name__ == "__main__":
    sys.exit(main())
