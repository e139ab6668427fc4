#!/usr/bin/env python3
"""Draws every picture of the sample payload and writes it under payload/.

The wizard's four page pictures (screenshot.png, tavrin_main.png,
tavrin_icon.png, final.png), the libraries' preview pictures
(libraries/<name>.png) and the wiring picture of the Tlc5940 example, whose
PNG signature is spoiled on purpose so that the installer's decoder meets a
damaged file. Only the standard library is used (zlib and struct for PNG):
shapes are drawn from signed distances with one-pixel antialiasing, text
with a small stroke font defined below. The output is the same on every run.

    python3 scripts/payload/make-pictures.py [PAYLOAD_DIR]
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------- canvas


class Canvas:
    """An RGBA picture of floats (0..1, straight alpha), drawn with "over"."""

    def __init__(self, w, h, color=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(color) for _ in range(w * h)]

    def blend(self, x, y, rgb, a):
        if a <= 0.0:
            return
        p = self.px[y * self.w + x]
        da = p[3]
        oa = a + da * (1.0 - a)
        if oa <= 0.0:
            return
        for i in range(3):
            p[i] = (rgb[i] * a + p[i] * da * (1.0 - a)) / oa
        p[3] = oa

    def shape(self, dist, box, paint, alpha=1.0, soft=0.5):
        """Covers the pixels in box (x0, y0, x1, y1) where dist(x, y) < 0.

        paint is an (r, g, b) tuple or a function of (x, y) giving one;
        soft is the half width of the edge ramp in pixels (0.5 = crisp)."""
        x0, y0, x1, y1 = box
        x0, y0 = max(0, int(math.floor(x0 - soft - 1))), max(0, int(math.floor(y0 - soft - 1)))
        x1, y1 = min(self.w, int(math.ceil(x1 + soft + 1))), min(self.h, int(math.ceil(y1 + soft + 1)))
        fixed = None if callable(paint) else paint
        for y in range(y0, y1):
            cy = y + 0.5
            for x in range(x0, x1):
                cx = x + 0.5
                d = dist(cx, cy)
                cov = 0.5 - d / (2.0 * soft)
                if cov <= 0.0:
                    continue
                if cov > 1.0:
                    cov = 1.0
                self.blend(x, y, fixed or paint(cx, cy), cov * alpha)

    def fill(self, paint):
        for y in range(self.h):
            for x in range(self.w):
                self.blend(x, y, paint(x + 0.5, y + 0.5), 1.0)

    def rows_rgb(self):
        out = []
        for y in range(self.h):
            row = bytearray()
            for p in self.px[y * self.w:(y + 1) * self.w]:
                a = p[3]  # flatten onto black where not opaque
                row += bytes(to8(c * a) for c in p[:3])
            out.append(bytes(row))
        return out

    def rows_rgba(self):
        out = []
        for y in range(self.h):
            row = bytearray()
            for p in self.px[y * self.w:(y + 1) * self.w]:
                row += bytes(to8(c) for c in p)
            out.append(bytes(row))
        return out


def to8(v):
    return max(0, min(255, int(round(v * 255.0))))


def hexrgb(s):
    s = s.lstrip("#")
    return tuple(int(s[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def vgrad(top, bottom, y0, y1):
    return lambda x, y: mix(top, bottom, (y - y0) / float(y1 - y0))


# ------------------------------------------------------- signed distances


def d_rrect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r

    return d


def d_circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def d_ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2.0


def seg_dist(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def d_strokes(segs, r):
    """Union of round-capped strokes of radius r along segments."""
    return lambda x, y: min(seg_dist(x, y, *s) for s in segs) - r


def d_polygon(pts):
    """Signed distance to a closed polygon (even-odd inside test)."""
    n = len(pts)

    def d(x, y):
        best = min(seg_dist(x, y, *pts[i], *pts[(i + 1) % n]) for i in range(n))
        inside = False
        j = n - 1
        for i in range(n):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return -best if inside else best

    return d


def box_of(pts, pad=0.0):
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return (min(xs) - pad, min(ys) - pad, max(xs) + pad, max(ys) + pad)


def rrect(c, x0, y0, x1, y1, r, paint, alpha=1.0, soft=0.5):
    c.shape(d_rrect(x0, y0, x1, y1, r), (x0, y0, x1, y1), paint, alpha, soft)


def circle(c, cx, cy, r, paint, alpha=1.0, soft=0.5):
    c.shape(d_circle(cx, cy, r), (cx - r, cy - r, cx + r, cy + r), paint, alpha, soft)


def shadow(c, x0, y0, x1, y1, r, blur, alpha, dy=3.0):
    c.shape(d_rrect(x0, y0 + dy, x1, y1 + dy, r), (x0 - blur, y0 - blur + dy, x1 + blur, y1 + blur + dy),
            (0, 0, 0), alpha, blur)


def polygon(c, pts, paint, alpha=1.0):
    c.shape(d_polygon(pts), box_of(pts), paint, alpha)


def strokes(c, segs, r, paint, alpha=1.0):
    pts = [(s[0], s[1]) for s in segs] + [(s[2], s[3]) for s in segs]
    c.shape(d_strokes(segs, r), box_of(pts, r), paint, alpha)


# ------------------------------------------------------------ stroke font
# Glyphs in font units: baseline y = 0, x-height 5, cap height 7, y upward.
# L = line (x0, y0, x1, y1); A = elliptic arc (cx, cy, rx, ry, from, to) in
# degrees, counter-clockwise from the right; D = dot (x, y). Each entry is
# (advance width, strokes).


def L(x0, y0, x1, y1):
    return [(x0, y0, x1, y1)]


def A(cx, cy, rx, ry, a0, a1):
    n = max(4, int(abs(a1 - a0) / 12))
    pts = [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / n)),
            cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / n))) for i in range(n + 1)]
    return [(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1]) for i in range(n)]


def D(x, y):
    return [(x, y, x, y)]


BOWL = A(2, 2.5, 2, 2.5, 0, 360)
FONT = {
    " ": (2.2, []),
    "a": (4, BOWL + L(4, 0, 4, 5)),
    "b": (4, L(0, 0, 0, 7.5) + BOWL),
    "c": (3.8, A(2, 2.5, 2, 2.5, 40, 320)),
    "d": (4, BOWL + L(4, 0, 4, 7.5)),
    "e": (4, L(0.05, 2.5, 4, 2.5) + A(2, 2.5, 2, 2.5, 0, 315)),
    "f": (3.2, L(1.3, 0, 1.3, 6) + A(2.8, 6, 1.5, 1.5, 180, 60) + L(0, 5, 3, 5)),
    "g": (4, BOWL + L(4, 5, 4, -1) + A(2, -1, 2, 1.5, 0, -160)),
    "h": (4, L(0, 0, 0, 7.5) + A(2, 3, 2, 2, 180, 0) + L(4, 3, 4, 0)),
    "i": (0, L(0, 0, 0, 5) + D(0, 6.7)),
    "k": (3.6, L(0, 0, 0, 7.5) + L(3.4, 5, 0, 1.7) + L(1.3, 2.8, 3.6, 0)),
    "l": (0, L(0, 0, 0, 7.5)),
    "m": (6, L(0, 0, 0, 5) + A(1.5, 3.3, 1.5, 1.7, 180, 0) + L(3, 3.3, 3, 0) +
          A(4.5, 3.3, 1.5, 1.7, 180, 0) + L(6, 3.3, 6, 0)),
    "n": (4, L(0, 0, 0, 5) + A(2, 3, 2, 2, 180, 0) + L(4, 3, 4, 0)),
    "o": (4.2, A(2.1, 2.5, 2.1, 2.5, 0, 360)),
    "p": (4, L(0, 5, 0, -2.5) + BOWL),
    "r": (2.8, L(0, 0, 0, 5) + A(2.4, 2.6, 2.4, 2.4, 180, 80)),
    "s": (3.6, A(1.8, 3.75, 1.7, 1.25, 20, 270) + A(1.8, 1.25, 1.7, 1.25, 90, -160)),
    "t": (3.2, L(1.3, 7, 1.3, 1.2) + A(2.8, 1.2, 1.5, 1.2, 180, 270) + L(0, 5, 3, 5)),
    "u": (4, L(0, 5, 0, 2) + A(2, 2, 2, 2, 180, 360) + L(4, 5, 4, 0)),
    "v": (4.2, L(0, 5, 2.1, 0) + L(2.1, 0, 4.2, 5)),
    "w": (6, L(0, 5, 1.5, 0) + L(1.5, 0, 3, 4) + L(3, 4, 4.5, 0) + L(4.5, 0, 6, 5)),
    "y": (4.2, L(0, 5, 2.1, 0) + L(4.2, 5, 1.2, -2.5)),
    "A": (5.4, L(0, 0, 2.7, 7) + L(2.7, 7, 5.4, 0) + L(1.05, 2.7, 4.35, 2.7)),
    "T": (5.4, L(0, 7, 5.4, 7) + L(2.7, 7, 2.7, 0)),
    "U": (4.8, L(0, 7, 0, 2.4) + A(2.4, 2.4, 2.4, 2.4, 180, 360) + L(4.8, 2.4, 4.8, 7)),
    "S": (4.4, A(2.2, 5.25, 2.1, 1.75, 20, 270) + A(2.2, 1.75, 2.1, 1.75, 90, -160)),
    "B": (4.4, L(0, 0, 0, 7) + L(0, 7, 2.4, 7) + A(2.4, 5.25, 1.75, 1.75, 90, -90) + L(0, 3.5, 2.6, 3.5) +
          A(2.6, 1.75, 1.75, 1.75, 90, -90) + L(2.6, 0, 0, 0)),
    "!": (0, L(0, 7, 0, 2.2) + D(0, 0)),
    ".": (0, D(0, 0)),
}


# Pairs that sit closer than their advance widths say, in font units.
KERN = {("T", "a"): -1.1, ("T", "o"): -1.1, ("T", "y"): -0.8}


def text_width(text, size, track=1.6):
    """Width in pixels of text whose x-height is size pixels."""
    s = size / 5.0
    kern = sum(KERN.get((text[i], text[i + 1]), 0.0) for i in range(len(text) - 1))
    return (sum(FONT[ch][0] + track for ch in text) + kern) * s - track * s


def text(c, x, baseline, string, size, weight, paint, track=1.6, alpha=1.0, italic=0.0):
    """Draws string with its x-height `size` px and strokes `weight` px wide."""
    s = size / 5.0
    pen = x
    for k, ch in enumerate(string):
        if k:
            pen += KERN.get((string[k - 1], ch), 0.0) * s
        adv, segs = FONT[ch]
        if segs:
            px = [(pen + (x0 + y0 * italic) * s, baseline - y0 * s, pen + (x1 + y1 * italic) * s,
                   baseline - y1 * s) for (x0, y0, x1, y1) in segs]
            strokes(c, px, weight / 2.0, paint, alpha)
        pen += (adv + track) * s
    return pen


# -------------------------------------------------------------- PNG files


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def _filter_rows(rows, bpp):
    """Adaptive filtering: per row the filter with the smallest byte sum."""
    out = bytearray()
    prev = bytes(len(rows[0]))
    for row in rows:
        n = len(row)
        cands = [bytes(row)]
        cands.append(bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 255 for i in range(n)))
        cands.append(bytes((row[i] - prev[i]) & 255 for i in range(n)))
        cands.append(bytes((row[i] - (((row[i - bpp] if i >= bpp else 0) + prev[i]) >> 1)) & 255
                           for i in range(n)))
        pa = bytearray(n)
        for i in range(n):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            cc = prev[i - bpp] if i >= bpp else 0
            p = a + b - cc
            da, db, dc = abs(p - a), abs(p - b), abs(p - cc)
            pred = a if (da <= db and da <= dc) else (b if db <= dc else cc)
            pa[i] = (row[i] - pred) & 255
        cands.append(bytes(pa))
        best = min(range(5), key=lambda k: sum(v if v < 128 else 256 - v for v in cands[k]))
        out.append(best)
        out += cands[best]
        prev = row
    return bytes(out)


def png_bytes(w, h, rows, color_type, palette=None):
    bpp = {0: 1, 2: 3, 3: 1, 6: 4}[color_type]
    data = _filter_rows(rows, bpp) if color_type != 3 else b"".join(b"\0" + r for r in rows)
    out = b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, color_type, 0, 0, 0))
    if palette is not None:
        out += _chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    out += _chunk(b"IDAT", zlib.compress(data, 9)) + _chunk(b"IEND", b"")
    return out


def save(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print("wrote %s (%d bytes)" % (path, len(data)))


def save_rgb(path, c):
    save(path, png_bytes(c.w, c.h, c.rows_rgb(), 2))


def save_rgba(path, c):
    save(path, png_bytes(c.w, c.h, c.rows_rgba(), 6))


def save_palette(path, c):
    """Palette PNG: colours are merged by dropping low bits until <= 256."""
    rows = c.rows_rgb()
    for shift in range(0, 8):
        mask = (0xFF << shift) & 0xFF
        colors = {}
        for r in rows:
            for i in range(0, len(r), 3):
                colors.setdefault((r[i] & mask, r[i + 1] & mask, r[i + 2] & mask), None)
        if len(colors) <= 256:
            break
    half = (1 << shift) >> 1  # centre of each merged range
    palette = sorted(colors)
    index = {col: i for i, col in enumerate(palette)}
    out_rows = []
    for r in rows:
        out_rows.append(bytes(index[(r[i] & mask, r[i + 1] & mask, r[i + 2] & mask)]
                              for i in range(0, len(r), 3)))
    palette = [tuple(min(255, v + half) if shift else v for v in col) for col in palette]
    save(path, png_bytes(c.w, c.h, out_rows, 3, palette))


# ----------------------------------------------------------- the drawings

PCB = hexrgb("#1f7a4c")
PCB_DARK = hexrgb("#145a37")
PCB_EDGE = hexrgb("#3fa56b")
CHIP = hexrgb("#23262b")
CHIP_TOP = hexrgb("#34383f")
GOLD = hexrgb("#d9b25a")
SILVER = hexrgb("#c9ced6")
SILVER_DARK = hexrgb("#8d949e")
LED_ORANGE = hexrgb("#ff9a2e")
WHITE = (1.0, 1.0, 1.0)
INK = hexrgb("#1d2b3a")
TEAL = hexrgb("#2bb3a3")


def chip(c, x0, y0, size, pins=6, mark=True):
    """A square QFP chip with pins on all four sides."""
    x1, y1 = x0 + size, y0 + size
    pitch = size / (pins + 1.0)
    pl = max(2.0, size * 0.12)
    pw = max(0.8, pitch * 0.45)
    for i in range(1, pins + 1):
        o = i * pitch
        rrect(c, x0 + o - pw / 2, y0 - pl, x0 + o + pw / 2, y0 + 1, 0.3, SILVER)
        rrect(c, x0 + o - pw / 2, y1 - 1, x0 + o + pw / 2, y1 + pl, 0.3, SILVER)
        rrect(c, x0 - pl, y0 + o - pw / 2, x0 + 1, y0 + o + pw / 2, 0.3, SILVER)
        rrect(c, x1 - 1, y0 + o - pw / 2, x1 + pl, y0 + o + pw / 2, 0.3, SILVER)
    rrect(c, x0, y0, x1, y1, size * 0.06, vgrad(CHIP_TOP, CHIP, y0, y1))
    if mark:
        circle(c, x0 + size * 0.2, y0 + size * 0.2, size * 0.06, hexrgb("#555b64"))


def header_row(c, x0, y, n, pitch, r):
    for i in range(n):
        cx = x0 + i * pitch
        circle(c, cx, y, r * 1.55, PCB_DARK)
        circle(c, cx, y, r, GOLD)
        circle(c, cx, y, r * 0.45, hexrgb("#6b5a2a"))


def usb_plug(c, x0, y0, x1, y1):
    rrect(c, x0, y0, x1, y1, 1.5, vgrad(SILVER, SILVER_DARK, y0, y1))
    rrect(c, x0 + (x1 - x0) * 0.18, y0 + (y1 - y0) * 0.3, x1 - (x1 - x0) * 0.18,
          y1 - (y1 - y0) * 0.3, 0.8, hexrgb("#5d646e"))


def board_landscape(c, x0, y0, w, h):
    """A small Tavrin board seen from above, USB socket on the left."""
    x1, y1 = x0 + w, y0 + h
    shadow(c, x0, y0, x1, y1, h * 0.1, 4.0, 0.35)
    rrect(c, x0, y0, x1, y1, h * 0.1, PCB_EDGE)
    rrect(c, x0 + 1.2, y0 + 1.2, x1 - 1.2, y1 - 1.2, h * 0.09, vgrad(PCB, PCB_DARK, y0, y1))
    usb_plug(c, x0 - w * 0.07, y0 + h * 0.33, x0 + w * 0.16, y0 + h * 0.67)
    pitch = w * 0.78 / 9
    header_row(c, x0 + w * 0.16, y0 + h * 0.12, 10, pitch, h * 0.045)
    header_row(c, x0 + w * 0.16, y1 - h * 0.12, 10, pitch, h * 0.045)
    chip(c, x0 + w * 0.42, y0 + h * 0.3, h * 0.4, pins=6)
    circle(c, x0 + w * 0.28, y0 + h * 0.5, h * 0.07, LED_ORANGE)
    circle(c, x0 + w * 0.28, y0 + h * 0.5, h * 0.16, LED_ORANGE, alpha=0.25, soft=3.0)
    rrect(c, x1 - w * 0.15, y0 + h * 0.4, x1 - w * 0.07, y0 + h * 0.6, 1.2, hexrgb("#e8e8e8"))
    circle(c, x1 - w * 0.11, y0 + h * 0.5, h * 0.05, hexrgb("#7d828a"))


def draw_main(path):
    """tavrin_main.png, 320 x 113: the product banner."""
    c = Canvas(320, 113)
    top, bottom = hexrgb("#12324f"), hexrgb("#0b1e31")
    c.fill(lambda x, y: mix(mix(top, bottom, y / 113.0), hexrgb("#145e63"), max(0.0, (x - 120) / 260.0)))
    # soft light sweep behind the wordmark
    c.shape(d_circle(230, 30, 30), (150, -60, 320, 120), TEAL, 0.18, 60.0)
    board_landscape(c, 18, 30, 88, 56)
    x = 122
    end = text(c, x, 66, "Tavrinkit", 22, 5.2, WHITE, track=1.5)
    strokes(c, [(x, 80, end - 3, 80)], 1.0, TEAL)
    text(c, x + 1, 98, "board support for Arduino", 7.2, 1.5, hexrgb("#a9d8d1"), track=1.35)
    save_rgb(path, c)


def tavrin_mark(c, ox, oy, k):
    """The Tavrinkit mark, a chip with the T on it and its LED, in its own
    100 x 60 frame placed at (ox, oy) and scaled by k. This one description
    draws the window header's picture (k = 1), the desktop icons
    (data/make_icon.py) and the Windows icon, so that they stay one design."""
    X = lambda v: ox + v * k
    Y = lambda v: oy + v * k
    c.shape(d_rrect(X(27), Y(9), X(73), Y(55), 6 * k), (X(20), Y(2), X(80), Y(60)), (0, 0, 0), 0.3,
            max(0.5, 3.0 * k))
    chip(c, X(28), Y(8), 44 * k, pins=7, mark=False)
    rrect(c, X(33), Y(13), X(67), Y(47), 3 * k, vgrad(hexrgb("#2d5f7a"), hexrgb("#163246"), Y(13), Y(47)))
    s = 24 / 7.0 * k  # a T 24 pixels high, centred on the chip
    text(c, X(50) - 5.4 * s / 2, Y(42), "T", 5 * s, 4.6 * k, WHITE, track=0)
    circle(c, X(61), Y(41), 2.2 * k, LED_ORANGE)


# The part of the mark's frame that the mark covers, shadow included.
MARK_BOX = (20, 2, 80, 60)


def draw_icon(path):
    """tavrin_icon.png, 100 x 60: the mark on transparency."""
    c = Canvas(100, 60)
    tavrin_mark(c, 0, 0, 1)
    save_rgba(path, c)


def square_icon(n):
    """The mark on an n x n transparent square, its covered part centred:
    the desktop icons and the Windows icon (res/windows/draw_icon.py)."""
    x0, y0, x1, y1 = MARK_BOX
    k = n / float(max(x1 - x0, y1 - y0))
    c = Canvas(n, n)
    tavrin_mark(c, n / 2.0 - (x0 + x1) / 2.0 * k, n / 2.0 - (y0 + y1) / 2.0 * k, k)
    return c


def draw_square_icon(path, n):
    save_rgba(path, square_icon(n))


def board_portrait(c, x0, y0, w, h):
    """A long board standing up: USB on top, pins down both edges."""
    x1, y1 = x0 + w, y0 + h
    shadow(c, x0, y0, x1, y1, w * 0.12, 6.0, 0.4, dy=5.0)
    rrect(c, x0, y0, x1, y1, w * 0.12, PCB_EDGE)
    rrect(c, x0 + 1.5, y0 + 1.5, x1 - 1.5, y1 - 1.5, w * 0.11, vgrad(PCB, PCB_DARK, y0, y1))
    usb_plug(c, x0 + w * 0.3, y0 - h * 0.04, x1 - w * 0.3, y0 + h * 0.1)
    n = 12
    pitch = h * 0.78 / (n - 1)
    for i in range(n):
        yy = y0 + h * 0.15 + i * pitch
        for xx in (x0 + w * 0.12, x1 - w * 0.12):
            circle(c, xx, yy, w * 0.065, PCB_DARK)
            circle(c, xx, yy, w * 0.045, GOLD)
            circle(c, xx, yy, w * 0.02, hexrgb("#6b5a2a"))
    chip(c, x0 + w * 0.3, y0 + h * 0.42, w * 0.4, pins=6)
    circle(c, x0 + w * 0.5, y0 + h * 0.22, w * 0.055, LED_ORANGE)
    circle(c, x0 + w * 0.5, y0 + h * 0.22, w * 0.16, LED_ORANGE, alpha=0.3, soft=4.0)
    rrect(c, x0 + w * 0.38, y0 + h * 0.75, x1 - w * 0.38, y0 + h * 0.82, 1.5, hexrgb("#e8e8e8"))
    circle(c, x0 + w * 0.5, y0 + h * 0.785, w * 0.05, hexrgb("#7d828a"))
    # traces from the chip to the pins
    tr = hexrgb("#2c9a5e")
    for i in range(3):
        yy = y0 + h * (0.47 + 0.05 * i)
        strokes(c, [(x0 + w * 0.18, yy, x0 + w * 0.28, yy)], 0.7, tr)
        strokes(c, [(x1 - w * 0.28, yy, x1 - w * 0.18, yy)], 0.7, tr)


def draw_screenshot(path):
    """screenshot.png, 144 x 312: the tall picture beside the welcome text."""
    c = Canvas(144, 312)
    c.fill(lambda x, y: mix(mix(hexrgb("#16395a"), hexrgb("#0b1c2e"), y / 312.0), hexrgb("#1a6a66"),
                            max(0.0, 0.5 - math.hypot(x - 72, y - 120) / 220.0)))
    for i in range(7):  # faint circuit lines in the background
        yy = 30 + i * 38
        strokes(c, [(0, yy, 18, yy), (18, yy, 28, yy + 10)], 0.6, TEAL, alpha=0.25)
        strokes(c, [(144, yy + 19, 126, yy + 19), (126, yy + 19, 116, yy + 29)], 0.6, TEAL, alpha=0.25)
        circle(c, 28, yy + 10, 1.6, TEAL, alpha=0.35)
        circle(c, 116, yy + 29, 1.6, TEAL, alpha=0.35)
    board_portrait(c, 42, 34, 60, 200)
    w = text_width("Tavrinkit", 11.0, 1.5)
    end = text(c, 72 - w / 2, 280, "Tavrinkit", 11.0, 2.8, WHITE, track=1.5)
    strokes(c, [(72 - w / 2, 290, end - 1.5, 290)], 0.7, TEAL)
    save_rgb(path, c)


def draw_final(path):
    """final.png, 490 x 242 with alpha: a card with rounded, transparent
    corners and a soft shadow, showing a board that is ready."""
    c = Canvas(490, 242)
    c.shape(d_rrect(14, 14, 476, 230, 26), (0, 0, 490, 242), (0, 0, 0), 0.35, 7.0)
    card = d_rrect(10, 6, 480, 224, 26)
    top, bottom = hexrgb("#173e60"), hexrgb("#0c2136")
    c.shape(card, (10, 6, 480, 224), lambda x, y: mix(mix(top, bottom, (y - 6) / 218.0), hexrgb("#17706a"),
                                                           max(0.0, 0.55 - math.hypot(x - 150, y - 110) / 260.0)))
    c.shape(d_ring(150, 115, 92, 1.2), (50, 15, 250, 215), TEAL, 0.35)
    c.shape(d_ring(150, 115, 70, 0.8), (70, 35, 230, 195), TEAL, 0.25)
    board_landscape(c, 80, 76, 140, 84)
    # the "done" badge
    circle(c, 214, 72, 22, (0, 0, 0), alpha=0.3, soft=4.0)
    circle(c, 212, 68, 20, vgrad(hexrgb("#4fd08a"), hexrgb("#219a59"), 48, 88))
    strokes(c, [(202, 68, 209, 76), (209, 76, 223, 59)], 2.6, WHITE)
    x = 262
    end = text(c, x, 112, "Tavrinkit", 22, 5.2, WHITE, track=1.5)
    strokes(c, [(x, 126, end - 3, 126)], 1.0, TEAL)
    text(c, x + 1, 150, "ready to upload", 8.0, 1.7, hexrgb("#a9d8d1"), track=1.4)
    text(c, x + 1, 170, "your first sketch", 8.0, 1.7, hexrgb("#a9d8d1"), track=1.4)
    save_rgba(path, c)


# ------------------------------------------------------ library pictures


def draw_dmx(path):
    """DmxSimple.png (palette): a stage spotlight throwing its beam."""
    c = Canvas(100, 80)
    c.fill(vgrad(hexrgb("#1b1530"), hexrgb("#0b0914"), 0, 80))
    polygon(c, [(34, 26), (46, 36), (96, 80), (20, 80)], hexrgb("#ffe9a8"), alpha=0.35)
    polygon(c, [(36, 28), (44, 34), (78, 80), (34, 80)], hexrgb("#fff4cf"), alpha=0.3)
    c.shape(d_circle(58, 78, 30), (20, 60, 96, 80), hexrgb("#fff2b8"), 0.25, 10.0)
    strokes(c, [(10, 8, 60, 8)], 2.0, hexrgb("#6d6f78"))
    strokes(c, [(30, 8, 32, 16)], 1.4, hexrgb("#8a8c95"))
    body = [(22, 14), (40, 10), (50, 30), (34, 38)]
    polygon(c, body, hexrgb("#3a3d46"))
    polygon(c, [(34, 38), (50, 30), (48, 27), (33, 34)], hexrgb("#52565f"))
    circle(c, 42, 34, 6, hexrgb("#ffe9a8"))
    circle(c, 42, 34, 3.5, WHITE)
    save_palette(path, c)


LCD_FONT = {  # 5 x 7 dot patterns, one string per row
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11111", "00010", "00100", "00010", "00001", "10001", "01110"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    ":": ["00000", "01100", "01100", "00000", "01100", "01100", "00000"],
    " ": ["00000"] * 7,
}


def lcd_line(c, x0, y0, s, dot, on, off):
    for k, ch in enumerate(s):
        cx = x0 + k * dot * 6
        for row, bits in enumerate(LCD_FONT[ch]):
            for col, b in enumerate(bits):
                xx, yy = cx + col * dot, y0 + row * dot
                rrect(c, xx, yy, xx + dot - 0.4, yy + dot - 0.4, 0.2, on if b == "1" else off,
                      alpha=1.0 if b == "1" else 0.45)


def draw_doglcd(path):
    """DogLcd.png, exactly 110 pixels high: a two-line text display."""
    c = Canvas(220, 110)
    c.fill(vgrad(hexrgb("#eef2f5"), hexrgb("#d3dbe2"), 0, 110))
    shadow(c, 12, 10, 208, 92, 6, 4.0, 0.3)
    rrect(c, 12, 10, 208, 92, 6, vgrad(hexrgb("#3b4047"), hexrgb("#24282d"), 10, 92))
    rrect(c, 22, 20, 198, 82, 3, vgrad(hexrgb("#9fe0ff"), hexrgb("#5cb8e8"), 20, 82))
    lcd_line(c, 30, 30, "TAVRIN 2", 2.6, hexrgb("#0e2c4a"), hexrgb("#8ccff2"))
    lcd_line(c, 30, 56, "12:30:05", 2.6, hexrgb("#0e2c4a"), hexrgb("#8ccff2"))
    for i in range(12):  # the module's pins below the glass
        rrect(c, 40 + i * 12, 92, 44 + i * 12, 106, 0.8, vgrad(SILVER, SILVER_DARK, 92, 106))
    save_rgb(path, c)


def draw_ks0108(path):
    """ks0108.png (palette): a 128 x 64 graphic display with a drawing."""
    c = Canvas(150, 96)
    c.fill(vgrad(hexrgb("#f1f1ec"), hexrgb("#d9dbd2"), 0, 96))
    shadow(c, 6, 6, 144, 86, 4, 3.0, 0.3)
    rrect(c, 6, 6, 144, 86, 4, hexrgb("#1f6b3e"))
    rrect(c, 13, 13, 137, 79, 2, hexrgb("#161a15"))
    rrect(c, 16, 16, 134, 76, 1, hexrgb("#b9d65a"))
    ink = hexrgb("#2a3a12")
    strokes(c, [(22, 70, 128, 22), (22, 22, 128, 70)], 0.7, ink)
    c.shape(d_ring(75, 46, 20, 1.4), (50, 20, 100, 72), ink)
    frame = d_rrect(22, 22, 128, 70, 0)
    c.shape(lambda x, y: abs(frame(x, y) + 0.7) - 0.7, (20, 20, 130, 72), ink)
    for i in range(20):
        circle(c, 20 + i * 5.8, 90, 1.4, GOLD)
    save_palette(path, c)


def draw_onewire(path):
    """OneWire.png (with alpha): three sensors hanging on one bus wire."""
    c = Canvas(140, 80)
    strokes(c, [(6, 20, 134, 20)], 1.6, hexrgb("#d04a3a"))
    strokes(c, [(6, 28, 134, 28)], 1.6, hexrgb("#2a2a2a"))
    for i, x in enumerate((30, 70, 110)):
        strokes(c, [(x - 5, 20, x - 5, 50)], 0.9, SILVER_DARK)
        strokes(c, [(x, 28, x, 50)], 0.9, SILVER_DARK)
        strokes(c, [(x + 5, 28, x + 5, 50)], 0.9, SILVER_DARK)
        circle(c, x - 5, 20, 2.0, hexrgb("#d04a3a"))
        circle(c, x, 28, 2.0, hexrgb("#2a2a2a"))
        body = lambda xx, yy, x=x: min(d_rrect(x - 11, 46, x + 11, 60, 1.5)(xx, yy), d_circle(x, 58, 11)(xx, yy))
        c.shape(body, (x - 12, 45, x + 12, 70), vgrad(hexrgb("#3b3f46"), hexrgb("#191b1f"), 46, 70))
        strokes(c, [(x - 7, 50, x + 7, 50)], 0.5, hexrgb("#5a5f68"))
    save_rgba(path, c)


def draw_time(path):
    """Time.png: a clock face showing half past ten."""
    c = Canvas(96, 96)
    c.fill(vgrad(hexrgb("#f3efe6"), hexrgb("#ddd6c6"), 0, 96))
    circle(c, 49, 51, 40, (0, 0, 0), alpha=0.25, soft=4.0)
    circle(c, 48, 48, 40, hexrgb("#2f4a66"))
    circle(c, 48, 48, 35, vgrad(WHITE, hexrgb("#eef1f4"), 13, 83))
    for k in range(12):
        a = math.radians(k * 30)
        r0 = 28 if k % 3 else 25
        strokes(c, [(48 + r0 * math.sin(a), 48 - r0 * math.cos(a), 48 + 32 * math.sin(a), 48 - 32 * math.cos(a))],
                1.4 if k % 3 else 2.0, INK)
    ha, ma = math.radians(10.5 * 30), math.radians(180)
    strokes(c, [(48, 48, 48 + 17 * math.sin(ha), 48 - 17 * math.cos(ha))], 2.6, INK)
    strokes(c, [(48, 48, 48 + 26 * math.sin(ma), 48 - 26 * math.cos(ma))], 1.7, INK)
    strokes(c, [(48, 54, 48, 20)], 0.6, hexrgb("#d04a3a"))
    circle(c, 48, 48, 3, hexrgb("#d04a3a"))
    save_rgb(path, c)


def dip_chip(c, x0, y0, w, h, pins):
    pitch = w / float(pins)
    for i in range(pins):
        xx = x0 + pitch * (i + 0.5)
        rrect(c, xx - pitch * 0.22, y0 - 5, xx + pitch * 0.22, y0 + 1, 0.4, SILVER)
        rrect(c, xx - pitch * 0.22, y0 + h - 1, xx + pitch * 0.22, y0 + h + 5, 0.4, SILVER)
    rrect(c, x0, y0, x0 + w, y0 + h, 2, vgrad(CHIP_TOP, CHIP, y0, y0 + h))
    c.shape(d_circle(x0, y0 + h / 2, 3.5), (x0 - 4, y0 + h / 2 - 4, x0 + 4, y0 + h / 2 + 4), hexrgb("#15171a"))


def draw_tlc(path):
    """Tlc5940.png: the driver chip with a row of LEDs lit in steps."""
    c = Canvas(168, 84)
    c.fill(vgrad(hexrgb("#19222c"), hexrgb("#0d1218"), 0, 84))
    dip_chip(c, 12, 50, 144, 20, 14)
    for i in range(8):
        x = 20 + i * 18.5
        level = (i + 1) / 8.0
        col = mix(hexrgb("#3a1010"), hexrgb("#ff3b2f"), level)
        circle(c, x, 24, 11, hexrgb("#ff5a3c"), alpha=0.45 * level, soft=5.0)
        circle(c, x, 24, 6.5, col)
        circle(c, x - 2, 21.5, 2.0, WHITE, alpha=0.3 + 0.5 * level)
        strokes(c, [(x, 31, x, 44)], 0.6, SILVER_DARK)
    save_rgb(path, c)


def draw_wiring_damaged(path):
    """The Tlc5940 example's wiring picture, stored with a damaged PNG
    signature (its CR and LF swapped, as a careless text transfer does)."""
    c = Canvas(120, 72)
    c.fill(vgrad(hexrgb("#f4f4f0"), hexrgb("#e2e2da"), 0, 72))
    board_landscape(c, 8, 14, 52, 34)
    dip_chip(c, 72, 24, 40, 14, 7)
    for i, col in enumerate(("#d04a3a", "#2f7fd0", "#e0b020", "#40a060", "#8040c0")):
        y = 20 + i * 3
        strokes(c, [(58, y, 66, y), (66, y, 74 + i * 6, 22)], 0.7, hexrgb(col))
    data = bytearray(png_bytes(c.w, c.h, c.rows_rgb(), 2))
    data[4], data[5] = data[5], data[4]
    save(path, bytes(data))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "payload")
    p = lambda name: os.path.normpath(os.path.join(out, name))
    draw_main(p("tavrin_main.png"))
    draw_icon(p("tavrin_icon.png"))
    draw_screenshot(p("screenshot.png"))
    draw_final(p("final.png"))
    draw_dmx(p("libraries/DmxSimple.png"))
    draw_doglcd(p("libraries/DogLcd.png"))
    draw_ks0108(p("libraries/ks0108.png"))
    draw_onewire(p("libraries/OneWire.png"))
    draw_time(p("libraries/Time.png"))
    draw_tlc(p("libraries/Tlc5940.png"))
    draw_wiring_damaged(p("libraries/Tlc5940/examples/BasicAnimations/Arduino.png"))


if __name__ == "__main__":
    main()
