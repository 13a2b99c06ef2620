#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Regenerates resources/Stelvane_Logo.svg, the maker's wordmark.

Two filled shapes in one colour: the letters STELVANE built from straight
strokes and circular arcs, and an underline bar at (8, 25). The panel swaps
the amber for its accent colour after parsing, so nothing else may carry a
colour. The file is padded with a comment to the exact size the program
embeds.

    python3 scripts/resources/make-logo-svg.py
"""

import math
import os
import sys

SIZE = 5945                     # byte count the program passes with the data
W, H = 147, 31
AMBER = "#E19F11"

TOP, BOTTOM = 1.0, 21.0         # cap height 20
SW = 3.0                        # stroke width
GAP = 4.5                       # between letters

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "resources", "Stelvane_Logo.svg")


def num(v):
    s = ("%.2f" % v).rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


# A contour is a start point and a list of segments:
#   ("L", (x, y))                       straight line
#   ("A", r, sweep, (x, y))             circular arc, SVG sweep flag
def rect(x, y, w, h):
    return ((x, y), [("L", (x + w, y)), ("L", (x + w, y + h)), ("L", (x, y + h))])


def quad(a, b, c, d):
    return (a, [("L", b), ("L", c), ("L", d)])


def band(cx, cy, r, a0, a1):
    """A stroke of width SW along a circle arc from angle a0 to a1 (degrees,
    screen coordinates: y down, angles growing clockwise)."""
    ro, ri = r + SW / 2, r - SW / 2

    def at(rad, a):
        return (cx + rad * math.cos(math.radians(a)), cy + rad * math.sin(math.radians(a)))

    sweep = 1 if a1 > a0 else 0
    large = 1 if abs(a1 - a0) > 180 else 0
    return (at(ro, a0), [("A", ro, sweep, large, at(ro, a1)), ("L", at(ri, a1)),
                         ("A", ri, 1 - sweep, large, at(ri, a0))])


def sample(contour):
    """Polygon through the contour, for orientation and bounds."""
    start, segs = contour
    pts = [start]
    cur = start
    for seg in segs:
        if seg[0] == "L":
            cur = seg[1]
            pts.append(cur)
            continue
        _, r, sweep, _large, end = seg
        # centre of the (at most 180 degree) arc; ours are exact semicircles or less
        mx, my = (cur[0] + end[0]) / 2, (cur[1] + end[1]) / 2
        dx, dy = end[0] - cur[0], end[1] - cur[1]
        d = math.hypot(dx, dy)
        h = math.sqrt(max(r * r - d * d / 4, 0))
        sgn = 1 if sweep else -1
        cx, cy = mx - sgn * h * dy / d, my + sgn * h * dx / d
        a0 = math.atan2(cur[1] - cy, cur[0] - cx)
        a1 = math.atan2(end[1] - cy, end[0] - cx)
        if sweep and a1 < a0:
            a1 += 2 * math.pi
        if not sweep and a1 > a0:
            a1 -= 2 * math.pi
        for k in range(1, 17):
            a = a0 + (a1 - a0) * k / 16
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        cur = end
    return pts


def area(pts):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1])) / 2


def reverse(contour):
    start, segs = contour
    points = [start] + [s[-1] for s in segs]
    out = []
    for i in range(len(segs) - 1, -1, -1):
        seg, to = segs[i], points[i]
        if seg[0] == "L":
            out.append(("L", to))
        else:
            out.append(("A", seg[1], 1 - seg[2], seg[3], to))
    return (points[-1], out)


def to_d(contours):
    """SVG path data; every contour clockwise on screen so that overlapping
    strokes merge under the nonzero rule instead of cancelling."""
    parts = []
    for c in contours:
        if area(sample(c)) < 0:
            c = reverse(c)
        start, segs = c
        p = ["M%s %s" % (num(start[0]), num(start[1]))]
        for seg in segs:
            if seg[0] == "L":
                p.append("L%s %s" % (num(seg[1][0]), num(seg[1][1])))
            else:
                _, r, sweep, large, end = seg
                p.append("A%s %s 0 %d %d %s %s" % (num(r), num(r), large, sweep,
                                                   num(end[0]), num(end[1])))
        parts.append("".join(p) + "Z")
    return "".join(parts)


# Letters. Each takes its left edge and returns (contours, width).
def letter_s(x):
    w = 14.0
    r = (BOTTOM - TOP - SW) / 4             # two stacked bowls on the centre line
    yt, ym, yb = TOP + SW / 2, (TOP + BOTTOM) / 2, BOTTOM - SW / 2
    c1 = (x + SW / 2 + r, yt + r)
    c2 = (x + w - SW / 2 - r, ym + r)
    return [
        rect(c1[0], TOP, x + w - 0.5 - c1[0], SW),               # top arm
        band(c1[0], c1[1], r, -90, -270),                        # upper bowl, open right
        rect(c1[0], ym - SW / 2, c2[0] - c1[0], SW),             # spine
        band(c2[0], c2[1], r, -90, 90),                          # lower bowl, open left
        rect(x + 0.5, yb - SW / 2, c2[0] - x - 0.5, SW),         # bottom arm
    ], w


def letter_t(x):
    w = 14.0
    return [rect(x, TOP, w, SW), rect(x + (w - SW) / 2, TOP + SW, SW, BOTTOM - TOP - SW)], w


def letter_e(x):
    w = 12.0
    mid = (TOP + BOTTOM) / 2 - SW / 2
    return [rect(x, TOP, SW, BOTTOM - TOP), rect(x + SW, TOP, w - SW, SW),
            rect(x + SW, mid, w - SW - 1.5, SW), rect(x + SW, BOTTOM - SW, w - SW, SW)], w


def letter_l(x):
    w = 11.0
    return [rect(x, TOP, SW, BOTTOM - TOP), rect(x + SW, BOTTOM - SW, w - SW, SW)], w


def diagonal(xt, xb, yt, yb, t):
    """A slanted stroke whose horizontal thickness gives a true width of SW."""
    slope = (xb - xt) / (yb - yt)
    tw = t * math.sqrt(1 + slope * slope)
    return quad((xt, yt), (xt + tw, yt), (xb + tw / 2, yb), (xb - tw / 2, yb))


def letter_v(x):
    w = 16.0
    m = x + w / 2
    s = (m - x) / (BOTTOM - TOP)
    tw = SW * math.sqrt(1 + s * s)
    left = quad((x, TOP), (x + tw, TOP), (m + tw / 2, BOTTOM), (m - tw / 2, BOTTOM))
    right = quad((x + w - tw, TOP), (x + w, TOP), (m + tw / 2, BOTTOM), (m - tw / 2, BOTTOM))
    return [left, right], w


def letter_a(x):
    w = 16.0
    m = x + w / 2
    s = (m - x) / (BOTTOM - TOP)
    tw = SW * math.sqrt(1 + s * s)
    left = quad((m - tw / 2, TOP), (m + tw / 2, TOP), (x + tw, BOTTOM), (x, BOTTOM))
    right = quad((m - tw / 2, TOP), (m + tw / 2, TOP), (x + w, BOTTOM), (x + w - tw, BOTTOM))
    yb = TOP + (BOTTOM - TOP) * 0.64
    # the crossbar runs between the legs' centre lines, so its ends sit inside the strokes
    def centre(y, side):
        return m + side * (w / 2 - tw / 2) * (y - TOP) / (BOTTOM - TOP)
    bar = quad((centre(yb, -1), yb), (centre(yb, 1), yb),
               (centre(yb + SW, 1), yb + SW), (centre(yb + SW, -1), yb + SW))
    return [left, right, bar], w


def letter_n(x):
    w = 14.0
    s = (w - SW) / (BOTTOM - TOP)
    tw = SW * math.sqrt(1 + s * s)
    return [rect(x, TOP, SW, BOTTOM - TOP), rect(x + w - SW, TOP, SW, BOTTOM - TOP),
            quad((x, TOP), (x + tw, TOP), (x + w, BOTTOM), (x + w - tw, BOTTOM))], w


WORD = [letter_s, letter_t, letter_e, letter_l, letter_v, letter_a, letter_n, letter_e]


def wordmark():
    widths = [f(0)[1] for f in WORD]
    total = sum(widths) + GAP * (len(WORD) - 1)
    x = (W - total) / 2
    contours = []
    for f in WORD:
        cs, w = f(x)
        contours += cs
        x += w + GAP
    return contours


def underline():
    """A rounded bar, drawn at the origin; the file places it at (8, 25)."""
    length, t = W - 16.0, 2.0
    r = t / 2
    return [((r, 0), [("L", (length - r, 0)), ("A", r, 1, 0, (length - r, t)),
                      ("L", (r, t)), ("A", r, 1, 0, (r, 0))])]


def padding(n):
    """n bytes of blank lines, at most 80 columns wide."""
    rows = [" " * 79 + "\n"] * (n // 80)
    return "".join(rows) + " " * (n % 80)


def build():
    letters = wordmark()
    for c in letters:
        for px, py in sample(c):
            assert -0.01 <= px <= W + 0.01 and -0.01 <= py <= H + 0.01, (px, py)
    body = "\n".join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (W, H, W, H),
        '<path fill="%s" d="%s"/>' % (AMBER, to_d(letters)),
        '<path fill="%s" transform="translate(8 25)" d="%s"/>' % (AMBER, to_d(underline())),
    ]) + "\n"
    head, end, tail = "<!-- padding: the program embeds this file by its exact byte count\n", "-->\n", "</svg>\n"
    fill = SIZE - len((body + head + end + tail).encode("utf-8"))
    if fill < 0:
        sys.exit("wordmark too large by %d bytes" % -fill)
    data = (body + head + padding(fill) + end + tail).encode("utf-8")
    assert len(data) == SIZE
    return data, fill


def main():
    data, fill = build()
    out = os.path.normpath(OUT)
    with open(out, "wb") as f:
        f.write(data)
    print("%s: %d bytes, %d bytes of padding" % (out, len(data), fill))


if __name__ == "__main__":
    main()
