#!/usr/bin/env python3
"""Draws the program's 64 by 64 desktop icon (a board with a chip and its
header pins) as data/tavrinkit.png. The picture is drawn here rather than
kept only as a binary so that it can be changed and rebuilt without an image
editor; the PNG is written with zlib alone, so any Python 3 will do.

Usage: make_icon.py OUT.png
"""
import struct
import sys
import zlib

SIZE = 64
BOARD = (0, 122, 110)
EDGE = (0, 84, 76)
CHIP = (32, 32, 36)
PIN = (214, 176, 72)
LED = (255, 92, 60)
TEXT = (245, 245, 245)


def inside_rounded(x, y, x0, y0, x1, y1, r):
    """True when pixel (x, y) lies in the rounded rectangle."""
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def draw():
    px = [[None] * SIZE for _ in range(SIZE)]  # None stays transparent

    def fill(x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px[y][x] = colour

    for y in range(SIZE):
        for x in range(SIZE):
            if inside_rounded(x, y, 2, 6, 61, 57, 7):
                px[y][x] = BOARD
                if not inside_rounded(x, y, 4, 8, 59, 55, 5):
                    px[y][x] = EDGE
    # header pins along the top and bottom edges
    for i in range(8):
        fill(10 + i * 6, 10, 12 + i * 6, 13, PIN)
        fill(10 + i * 6, 50, 12 + i * 6, 53, PIN)
    # the chip with its legs
    fill(18, 20, 45, 43, CHIP)
    for i in range(5):
        fill(14, 22 + i * 5, 17, 23 + i * 5, PIN)
        fill(46, 22 + i * 5, 49, 23 + i * 5, PIN)
    # a "T" on the chip
    fill(24, 25, 39, 28, TEXT)
    fill(30, 25, 33, 39, TEXT)
    # the power LED
    fill(52, 44, 55, 46, LED)
    return px


def png(px):
    raw = bytearray()
    for row in px:
        raw.append(0)
        for p in row:
            raw.extend((0, 0, 0, 0) if p is None else (*p, 255))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(png(draw()))
