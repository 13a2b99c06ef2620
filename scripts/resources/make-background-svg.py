#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Regenerates resources/background.svg, the main panel's backdrop.

A 400 x 200 dark rectangle with a faint scatter of small accent-coloured
shapes over it. Only a 25 px frame of it is seen: the panel covers the rest.
The pattern comes from a fixed seed, so every run writes the same bytes.
The file is padded with a comment to the exact size the program embeds.

    python3 scripts/resources/make-background-svg.py
"""

import math
import os
import random
import sys

SIZE = 16441                    # byte count the program passes with the data
W, H = 400, 200
BASE = "#2B2D32"
ACCENT = "#5EACF5"
SEED = 20240611

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "resources", "background.svg")


def num(v):
    s = "%.1f" % v
    return s[:-2] if s.endswith(".0") else s


def pts(points):
    return " ".join("%s,%s" % (num(x), num(y)) for x, y in points)


def regular(cx, cy, r, n, phase):
    return [(cx + r * math.cos(phase + 2 * math.pi * k / n),
             cy + r * math.sin(phase + 2 * math.pi * k / n)) for k in range(n)]


def shape(rng, cx, cy, scale):
    kind = rng.randrange(5)
    r = scale * rng.uniform(1.6, 3.4)
    # Keep every shape inside the rectangle (the clip is only a safeguard):
    # JUCE's drawable bounds ignore clipping, so a shape poking out would grow
    # them past the view box and skew any fit to the drawable's bounds.
    reach = r + max(0.6, r * 0.35) + 0.2
    cx = min(max(cx, reach), W - reach)
    cy = min(max(cy, reach), H - reach)
    if kind == 0:
        return '<circle cx="%s" cy="%s" r="%s"/>' % (num(cx), num(cy), num(r))
    if kind == 1:               # little square, turned
        return '<polygon points="%s"/>' % pts(regular(cx, cy, r, 4, rng.uniform(0, math.pi / 2)))
    if kind == 2:               # triangle
        return '<polygon points="%s"/>' % pts(regular(cx, cy, r, 3, rng.uniform(0, 2 * math.pi)))
    if kind == 3:               # hexagon
        return '<polygon points="%s"/>' % pts(regular(cx, cy, r, 6, rng.uniform(0, math.pi / 3)))
    # short rounded dash
    a = rng.uniform(0, math.pi)
    dx, dy = math.cos(a) * r, math.sin(a) * r
    t = max(0.6, r * 0.35)
    nx, ny = -math.sin(a) * t, math.cos(a) * t
    x0, y0, x1, y1 = cx - dx, cy - dy, cx + dx, cy + dy
    return ('<path d="M%s %sL%s %sA%s %s 0 0 0 %s %sL%s %sA%s %s 0 0 0 %s %sZ"/>'
            % (num(x0 + nx), num(y0 + ny), num(x1 + nx), num(y1 + ny), num(t), num(t),
               num(x1 - nx), num(y1 - ny), num(x0 - nx), num(y0 - ny), num(t), num(t),
               num(x0 + nx), num(y0 + ny)))


def scatter(rng, cell, scale, keep):
    """Jittered grid: even cover of the whole area without a visible grid."""
    out = []
    for gy in range(math.ceil(H / cell)):
        for gx in range(math.ceil(W / cell)):
            if rng.random() > keep:
                continue
            cx = (gx + rng.random()) * cell
            cy = (gy + rng.random()) * cell
            if cx > W or cy > H:
                continue
            out.append(shape(rng, cx, cy, scale))
    return out


def padding(n):
    """n bytes of blank lines, at most 80 columns wide."""
    rows = [" " * 79 + "\n"] * (n // 80)
    return "".join(rows) + " " * (n % 80)


def build():
    rng = random.Random(SEED)
    coarse = scatter(rng, 22, 1.25, 0.8)    # the visible layer
    fine = scatter(rng, 20, 0.8, 0.5)       # a fainter layer underneath the first

    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (W, H, W, H),
        '<defs><clipPath id="panel"><rect x="0" y="0" width="%d" height="%d"/></clipPath></defs>' % (W, H),
        '<rect x="0" y="0" width="%d" height="%d" fill="%s"/>' % (W, H, BASE),
        '<g clip-path="url(#panel)">',
        '<g opacity="0.1" fill="%s">' % ACCENT,
        '<g opacity="0.1">',
    ]
    lines += fine
    lines.append('</g>')
    lines += coarse
    lines += ['</g>', '</g>']
    body = "\n".join(lines) + "\n"
    tail = "</svg>\n"

    head, end = "<!-- padding: the program embeds this file by its exact byte count\n", "-->\n"
    fill = SIZE - len((body + head + end + tail).encode("utf-8"))
    if fill < 0:
        sys.exit("pattern too large by %d bytes; thin it out" % -fill)
    text = body + head + padding(fill) + end + tail
    data = text.encode("utf-8")
    assert len(data) == SIZE, len(data)
    return data, len(coarse) + len(fine), fill


def main():
    data, shapes, fill = build()
    out = os.path.normpath(OUT)
    with open(out, "wb") as f:
        f.write(data)
    print("%s: %d bytes, %d shapes, %d bytes of padding" % (out, len(data), shapes, fill))


if __name__ == "__main__":
    main()
