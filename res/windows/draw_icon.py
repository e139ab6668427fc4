#!/usr/bin/env python3
"""Draws the program's icon, tavrinkit.ico, from the mark that also draws
the window header's picture and the desktop icons (tavrin_mark in
scripts/payload/make-pictures.py), so that Windows shows the same design.
Sizes 16, 24, 32 and 48 are uncompressed 32-bit DIBs with alpha, which
every Windows version reads; 256 is a PNG, which Vista and later read and
XP passes over. The .ico is kept in the repository, so that a build needs
no Python; run this again after a change to the mark:

    python3 res/windows/draw_icon.py res/windows/tavrinkit.ico
"""
import importlib.util
import os
import struct
import sys

DIB_SIZES = (16, 24, 32, 48)
PNG_SIZES = (256,)

here = os.path.dirname(os.path.abspath(__file__))


def pictures():
    """The payload's picture script, loaded as a module (its file name is
    not an identifier)."""
    path = os.path.join(here, "..", "..", "scripts", "payload", "make-pictures.py")
    found = importlib.util.spec_from_file_location("make_pictures", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def dib(rows, size):
    """One icon image from RGBA rows (top first): header, bottom-up BGRA
    rows, then the AND mask (set where fully transparent)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x in range(size):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "tavrinkit.ico"
    drawing = pictures()
    images = []
    for n in DIB_SIZES + PNG_SIZES:
        c = drawing.square_icon(n)
        rows = c.rows_rgba()
        images.append((n, dib(rows, n) if n in DIB_SIZES else drawing.png_bytes(n, n, rows, 6)))
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, img in images:
        # A width or height of 256 is written as 0.
        data += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    data += b"".join(img for _, img in images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
