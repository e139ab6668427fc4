"""What the grep-based source checks (path_buffers.py, standard_names.py)
share: the code part of a line, and the self-test that plants each case's
line in a fresh tree and asks the check about it."""
import os
import re
import tempfile


def code_of(line):
    """The line without its comment parts (// and the /* */ on one line,
    and a line that continues a block comment)."""
    line = re.sub(r"/\*.*?\*/", "", line)
    line = line.split("//", 1)[0]
    stripped = line.lstrip()
    if stripped.startswith("*") or stripped.startswith("/*"):
        return ""
    return line


def self_test(findings, cases):
    """Each (path below the tree, line, whether the check must find it) of
    cases, planted alone in a tree of its own. 0 when every case came out
    as expected, else 1."""
    failures = 0
    for rel, line, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(line)
            got = bool(findings(root))
        if got != expected:
            failures += 1
            print(f"self-test: {rel}: {line.strip()!r} found={got}, expected {expected}")
    print(f"self-test: {len(cases) - failures} of {len(cases)} cases as expected")
    return 1 if failures else 0
