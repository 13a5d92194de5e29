#!/usr/bin/env python3
"""Turns the built front-end tree into a C++ source file, so the executable serves it from memory."""
import mimetypes
import os
import sys

MIME = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8", ".json": "application/json", ".png": "image/png",
    ".svg": "image/svg+xml", ".ico": "image/x-icon", ".woff2": "font/woff2", ".woff": "font/woff",
    ".jpg": "image/jpeg", ".jpeg": "image/jpeg", ".gif": "image/gif", ".webp": "image/webp",
    ".map": "application/json", ".txt": "text/plain; charset=utf-8",
}


def main():
    root, out = sys.argv[1], sys.argv[2]
    files = []
    for dirpath, _, names in os.walk(root):
        for n in sorted(names):
            full = os.path.join(dirpath, n)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            files.append((rel, full))
    files.sort()
    lines = ['#include "shell/assets.h"', "", "namespace hv {", "namespace {"]
    for i, (rel, full) in enumerate(files):
        data = open(full, "rb").read()
        lines.append(f"const char kData{i}[] =")
        for k in range(0, len(data), 64):
            chunk = "".join(f"\\x{b:02x}" for b in data[k:k + 64])
            lines.append(f'    "{chunk}"')
        if not data:
            lines.append('    ""')
        lines.append(";")
    lines.append("}  // namespace")
    lines.append("const EmbeddedFile kEmbeddedFiles[] = {")
    for i, (rel, full) in enumerate(files):
        ext = os.path.splitext(rel)[1].lower()
        mime = MIME.get(ext) or mimetypes.guess_type(rel)[0] or "application/octet-stream"
        size = os.path.getsize(full)
        lines.append(f'    {{"{rel}", kData{i}, {size}u, "{mime}"}},')
    if not files:
        lines.append('    {"", "", 0u, ""},')
    lines.append("};")
    lines.append(f"const size_t kEmbeddedFileCount = {len(files)};")
    lines.append("}  // namespace hv")
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
