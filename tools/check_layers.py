#!/usr/bin/env python3
"""Refuses an include of a folder that the including folder does not link.

usage: check_layers.py LAYERS_FILE SRC_DIR

LAYERS_FILE holds one line per source folder, "folder:used;used", written by CMake from the
libraries each folder links; a folder may include its own headers and those of every folder it
reaches through those links. Files directly under SRC_DIR (the program's entry) may include any.
"""
import pathlib
import re
import sys


def closure(uses, folder, seen=None):
    seen = set() if seen is None else seen
    for used in uses.get(folder, ()):
        if used not in seen:
            seen.add(used)
            closure(uses, used, seen)
    return seen


def main():
    layers_file, src = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    uses = {}
    for line in layers_file.read_text().splitlines():
        if line.strip():
            folder, _, used = line.partition(":")
            uses[folder] = [u for u in used.split(";") if u]
    include = re.compile(r'^\s*#\s*include\s+"([^/"]+)/')
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.parent == src:
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in uses:
            faults.append(f"{path}: folder '{folder}' has no library")
            continue
        allowed = closure(uses, folder) | {folder}
        for n, text in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = include.match(text)
            if m and m.group(1) not in allowed:
                faults.append(f"{path}:{n}: '{folder}' may not include '{m.group(1)}/' "
                              f"(it links {', '.join(sorted(allowed - {folder})) or 'nothing'})")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
