#!/usr/bin/env python3
"""Draws the program's icon, tavrinkit.ico: three images (16, 32 and 48
pixels, 32-bit colour with alpha) of a chip with a "T" on it, in the
uncompressed DIB form that every Windows version reads. The .ico is kept in
the repository, so that a build needs no Python; run this again after a
change:  python3 res/windows/draw_icon.py res/windows/tavrinkit.ico
"""
import struct
import sys

SIZES = (16, 32, 48)
SUB = 4  # samples per pixel edge, for smooth edges

BODY = (0x1F, 0x5F, 0x8C)   # chip body, dark blue
EDGE = (0x12, 0x3A, 0x57)   # its outline
PIN = (0xC8, 0xCC, 0xD0)    # legs, light grey
MARK = (0xFF, 0xFF, 0xFF)   # the letter


def inside_rounded(x, y, x0, y0, x1, y1, r):
    """Whether (x, y) lies in the rectangle with corners rounded by r."""
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def sample(u, v):
    """Colour and coverage of one point of the unit square, or None."""
    # Letter T: a bar and a stem.
    if 0.30 <= u <= 0.70 and 0.30 <= v <= 0.42:
        return MARK
    if 0.44 <= u <= 0.56 and 0.30 <= v <= 0.72:
        return MARK
    if inside_rounded(u, v, 0.16, 0.16, 0.84, 0.84, 0.08):
        if inside_rounded(u, v, 0.20, 0.20, 0.80, 0.80, 0.05):
            return BODY
        return EDGE
    # Three legs on each side.
    for centre in (0.30, 0.50, 0.70):
        if abs(v - centre) <= 0.05 and (0.04 <= u < 0.16 or 0.84 < u <= 0.96):
            return PIN
        if abs(u - centre) <= 0.05 and (0.04 <= v < 0.16 or 0.84 < v <= 0.96):
            return PIN
    return None


def render(size):
    """Rows of (b, g, r, a) pixels, top row first."""
    rows = []
    n = SUB * SUB
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    c = sample((px + (sx + 0.5) / SUB) / size,
                               (py + (sy + 0.5) / SUB) / size)
                    if c:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                r, g, b = (acc[i] // hits for i in range(3))
                row.append((b, g, r, 255 * hits // n))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def dib(size):
    """One icon image: header, bottom-up BGRA rows, then the AND mask."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(c for p in row for c in p) for row in reversed(rows))
    stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "tavrinkit.ico"
    images = [dib(s) for s in SIZES]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(SIZES, images):
        data += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    data += b"".join(images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
