#!/usr/bin/env python3
"""The Windows icon shows the desktop icons' design: every image of
res/windows/tavrinkit.ico has the pixels of data/icons/tavrinkit-N.png of
its size (the DIBs bottom-up BGRA with an AND mask that agrees with the
alpha, the 256 one a PNG), and the sizes are the ones Windows asks for.

    icons_test.py SOURCE_DIR
"""
import os
import struct
import sys
import zlib

WANTED = {16: "dib", 24: "dib", 32: "dib", 48: "dib", 256: "png"}


def fail(msg):
    print("icons_test: " + msg)
    sys.exit(1)


def png_rgba(data):
    """Rows of RGBA bytes of an 8-bit, non-interlaced RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG")
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, lace = struct.unpack(">IIBBBBB", body)
            if (depth, ctype, lace) != (8, 6, 0):
                fail("a PNG that is not 8-bit RGBA")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, stride, rows, prev = zlib.decompress(idat), w * 4, [], bytearray(w * 4)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, rows


def dib_rgba(data, n):
    """Rows of RGBA bytes (top first) of a 32-bit icon DIB, checking its mask."""
    size, w, h2, planes, bits = struct.unpack("<IiiHH", data[:16])
    if (size, w, h2, bits) != (40, n, 2 * n, 32):
        fail("the %d image's header is %r" % (n, (size, w, h2, bits)))
    pixels = data[40:40 + n * n * 4]
    stride = ((n + 31) // 32) * 4
    mask = data[40 + n * n * 4:]
    if len(mask) != stride * n:
        fail("the %d image's mask has %d bytes" % (n, len(mask)))
    rows = []
    for y in range(n):
        src = pixels[(n - 1 - y) * n * 4:(n - y) * n * 4]
        row = bytearray()
        for x in range(n):
            b, g, r, a = src[4 * x:4 * x + 4]
            transparent = mask[(n - 1 - y) * stride + x // 8] & (0x80 >> (x % 8)) != 0
            if transparent != (a == 0):
                fail("the %d image's mask disagrees with its alpha at %d,%d" % (n, x, y))
            row += bytes((r, g, b, a))
        rows.append(bytes(row))
    return rows


def main():
    src = sys.argv[1]
    with open(os.path.join(src, "res", "windows", "tavrinkit.ico"), "rb") as f:
        ico = f.read()
    zero, kind, count = struct.unpack("<HHH", ico[:6])
    if (zero, kind) != (0, 1):
        fail("not an icon file")
    seen = {}
    for i in range(count):
        w, h, _, _, _, bits, length, offset = struct.unpack("<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
        n = w or 256
        if h != w or bits != 32:
            fail("entry %d is %dx%d/%d" % (i, w, h, bits))
        image = ico[offset:offset + length]
        form = "png" if image[:4] == b"\x89PNG" else "dib"
        if WANTED.get(n) != form:
            fail("a %d image stored as %s" % (n, form))
        rows = png_rgba(image)[1] if form == "png" else dib_rgba(image, n)
        with open(os.path.join(src, "data", "icons", "tavrinkit-%d.png" % n), "rb") as f:
            w_png, desktop = png_rgba(f.read())
        if w_png != n or rows != desktop:
            fail("the %d image differs from data/icons/tavrinkit-%d.png" % (n, n))
        seen[n] = form
    if seen != WANTED:
        fail("sizes %s, wanted %s" % (sorted(seen), sorted(WANTED)))
    print("icons_test: %d images, each the desktop icon of its size" % count)


if __name__ == "__main__":
    main()
