#!/usr/bin/env python3
"""Draws the desktop icons, data/icons/tavrinkit-N.png for the hicolor sizes
16 to 256, from the description of the mark that also draws the window
header's picture (tavrin_mark in scripts/payload/make-pictures.py), so the
desktop and the window show one design. The PNGs are kept in the repository,
so that a build needs no Python; run this again after a change to the mark:

    python3 data/make_icon.py [OUT_DIR]     (default: data/icons)
"""
import importlib.util
import os
import sys

SIZES = (16, 24, 32, 48, 64, 128, 256)

here = os.path.dirname(os.path.abspath(__file__))


def pictures():
    """The payload's picture script, loaded as a module (its file name is
    not an identifier)."""
    path = os.path.join(here, "..", "scripts", "payload", "make-pictures.py")
    found = importlib.util.spec_from_file_location("make_pictures", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "icons")
    drawing = pictures()
    for n in SIZES:
        drawing.draw_square_icon(os.path.join(out, "tavrinkit-%d.png" % n), n)


if __name__ == "__main__":
    main()
