#!/usr/bin/env python3
"""Fails when a path buffer of the sources is sized by the 260 of MAX_PATH.

Our paths are UTF-8, and Windows limits a path to 259 UTF-16 units, each up
to three bytes in UTF-8: a path buffer holds PATH_BYTES bytes
(src/platform/path_size.h). A buffer of 260 bytes, MAX_PATH or the
runtime's PATH_MAX (260 in mingw-w64's limits.h) cuts such a path, and a
cut path names another file. MAX_PATH stays where it sizes a buffer of
UTF-16 units for a wide Windows call, and PATH_MAX where it is the POSIX
kernel's own limit; each such use is listed below with why.

    path_buffers.py SOURCE_DIR     the tree's src/
    path_buffers.py --self-test    the check itself on planted lines
"""
import os
import re
import sys

import source_check
from source_check import code_of

# What marks a path buffer sized by the Windows limit in bytes.
FORBIDDEN = [
    (re.compile(r"\bPATH_MAX\b"), "PATH_MAX (260 on Windows)"),
    (re.compile(r"\bMAX_PATH\b"), "MAX_PATH"),
    (re.compile(r"\[\s*260\s*\]"), "a 260-byte buffer"),
    (re.compile(r"\b(snprintf|strncpy|memcpy|strnlen|fgets|getcwd)\s*\([^;]*\b260\b"),
     "260 as a size"),
]

# (file below src/, what the line holds, why it may stay)
ALLOWED = [
    ("platform/posix/folder_tree.cpp", r"\bPATH_MAX\b",
     "the POSIX kernel's own limit (4096) for the paths it gives back"),
    ("platform/platform.h", r"#define MAX_PATH 260",
     "the Linux layer's Windows constant, as the system headers define it"),
    ("platform/windows/utf8_services.cpp", r"wchar_t \w+\[MAX_PATH( \+ 1)?\]",
     "a buffer of UTF-16 units for a wide call"),
    ("platform/windows/utf8_services.cpp", r"wchar_t .*\bdest\[MAX_PATH\]",
     "a buffer of UTF-16 units for a wide call"),
    ("platform/windows/utf8_services.cpp",
     r"GetSystemDirectoryW\(path, MAX_PATH\)|n \+ 1 \+ wcslen\(name\) >= MAX_PATH",
     "the wide system folder's buffer, in UTF-16 units"),
    ("platform/windows/utf8_services.cpp",
     r"GetTempPathW\(MAX_PATH \+ 1, wide\)|units > MAX_PATH",
     "the wide temporary folder's buffer, in UTF-16 units"),
    ("platform/windows/utf8_services.cpp", r"dest, MAX_PATH, nullptr, nullptr",
     "the wide copy destination's buffer, in UTF-16 units"),
]

SOURCES = (".c", ".cpp", ".h")


def findings(root):
    found = []
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    code = code_of(line)
                    for pattern, what in FORBIDDEN:
                        if not pattern.search(code):
                            continue
                        if any(rel == file and re.search(allowed, code)
                               for file, allowed, _ in ALLOWED):
                            continue
                        found.append(f"{rel}:{number}: {what}: {line.strip()}")
    return found


def self_test():
    """Each planted line is found, each allowed one is not."""
    cases = [
        ("install/a.cpp", "  char path[PATH_MAX];\n", True),
        ("install/b.cpp", "  char path[260];\n", True),
        ("install/c.cpp", "  snprintf(out, 260, \"%s\", in);\n", True),
        ("install/d.cpp", "  char found[MAX_PATH];\n", True),
        ("platform/windows/utf8_services.cpp", "  char narrow[MAX_PATH];\n", True),
        ("install/e.cpp", "  char path[PATH_BYTES];\n", False),
        ("install/f.cpp", "/* a 260-byte buffer[260] of old */\n", False),
        ("platform/windows/utf8_services.cpp", "  wchar_t wide[MAX_PATH];\n", False),
        ("platform/posix/folder_tree.cpp", "char root_real[PATH_MAX];\n", False),
        ("driver/g.cpp", "  new Fl_Button(320, 260, 150, 26, \"Skip\");\n", False),
    ]
    return source_check.self_test(findings, cases)


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1]
    found = findings(root)
    for line in found:
        print(line)
    print(f"{len(found)} path buffers sized by the Windows limit in bytes")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
