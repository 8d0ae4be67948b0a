#!/usr/bin/env python3
"""Fails when a C++ file includes another folder's tests/ header or climbs the layer order.

tools/check-includes.py [ROOT]: checks every C and C++ file below ROOT (the checkout by default) and prints
each offending include as path:line. A folder's tests/ headers serve only that tests/ folder; what others
test against sits in a testing/ folder of its own. A file may include its own folder and the folders of
lower layers, never a higher one; only a folder's own tests/ may reach higher, to test against the real
part a higher layer holds (the native server's tests use the host's lock-out store)."""

import os
import re
import sys

# The layers, lowest first, from the CMake targets' dependencies: each folder's headers may use only the
# folders above it in this list. A folder of several targets lists each target's folder (platform's
# roles, server-app's model below its shell and the program); a folder of one target is one layer, its
# role sub-folders included. The last three use everything.
LAYERS = [
    "platform/log",
    "platform/runtime",
    "platform/system",
    "platform/text",
    "platform/network",
    "platform/discovery",
    "platform/codec",
    "platform/image",
    "platform/power",
    "platform/x11",
    "platform/power/x11",
    "platform/input",
    "platform/cursor",
    "platform/display",
    "platform/capture",
    "platform/audio",
    "protocol",
    "security",
    "transport",
    "video",
    "session",
    "input",
    "virtual-display",
    "server-core",
    "edition",
    "rendezvous",
    "web-bridge",
    "server-app/model",
    "server-app/shell",
    "server-app",
    "bench",
    "tests",
    "apps",
]
TOP = {"bench", "tests", "apps"}

SOURCES = (".h", ".hpp", ".c", ".cc", ".cpp", ".mm", ".inc", ".ipp")
SKIPPED = {".git", "node_modules", "build", ".cache"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(path):
    """The listed folder holding `path` (the longest that matches), or None."""
    best = None
    for folder in LAYERS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def tests_folder(path):
    """The tests/ folder a header path lies in (up to and including the segment), or None."""
    parts = path.split("/")
    for index, part in enumerate(parts[:-1]):
        if part == "tests":
            return "/".join(parts[: index + 1])
    return None


def resolve(root, including, target):
    """The included file as a path from the root: as written when it names a listed folder, else relative to
    the including file when it lies there; None for a system or generated header."""
    if folder_of(target) is not None:
        return target
    relative = os.path.normpath(os.path.join(os.path.dirname(including), target))
    if not relative.startswith("..") and os.path.isfile(os.path.join(root, relative)):
        return relative
    return None


def check(root):
    rank = {folder: index for index, folder in enumerate(LAYERS)}
    faults = []
    for directory, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if f not in SKIPPED and not f.startswith("build"))
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
            own = folder_of(path)
            if own is None:
                if "/" in path:
                    faults.append(f"{path}: its folder has no place in the layer order (tools/check-includes.py)")
                continue
            own_tests = tests_folder(path)
            leaf = own in TOP or (own_tests is not None and own_tests.startswith(own + "/"))
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = resolve(root, path, match.group(1))
                    if target is None:
                        continue
                    where = f"{path}:{number}: \"{match.group(1)}\""
                    tests = tests_folder(target)
                    if tests is not None and not path.startswith(tests + "/"):
                        faults.append(f"{where}: another folder's tests/ header (move it to a testing/ folder)")
                    other = folder_of(target)
                    if other is not None and not leaf and rank[other] > rank[own]:
                        faults.append(f"{where}: {own} includes {other}, a higher layer")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layering")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
