#!/usr/bin/env python3
"""Fails when a test of the build has no time limit (CTest's TIMEOUT).

A test without one waits out CTest's default of 25 minutes when it hangs,
and holds the whole run that long.

    time_limits.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys

ctest, build = sys.argv[1], sys.argv[2]
listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                         capture_output=True, text=True, check=True)
tests = json.loads(listing.stdout)["tests"]
missing = []
for t in tests:
    limit = [p["value"] for p in t.get("properties", []) if p["name"] == "TIMEOUT"]
    if not limit or float(limit[0]) <= 0:
        missing.append(t["name"])
for name in missing:
    print("no time limit:", name)
print(f"{len(tests) - len(missing)} of {len(tests)} tests have a time limit")
sys.exit(1 if missing or not tests else 0)
