#!/usr/bin/env python3
"""Compares the outputs of two sheaf runs byte for byte, allowing differences
only inside the document ID (/ID [<...><...>]), which QPDF makes new on every
run. Usage: same_outputs.py FOLDER_A FOLDER_B
Checks merge.pdf and merge_bookmark.pdf; exits 1 on any other difference."""
import mmap
import re
import sys

ID = re.compile(rb"/ID\s*\[\s*<[0-9A-Fa-f]*>\s*<[0-9A-Fa-f]*>\s*\]")
CHUNK = 1 << 20


def id_spans(data, near):
    """The ID arrays within a few hundred bytes of `near`."""
    start = max(0, near - 512)
    return [(start + m.start(), start + m.end()) for m in ID.finditer(data[start:near + 512])]


def compare(a_path, b_path):
    with open(a_path, "rb") as fa, open(b_path, "rb") as fb:
        a = mmap.mmap(fa.fileno(), 0, access=mmap.ACCESS_READ)
        b = mmap.mmap(fb.fileno(), 0, access=mmap.ACCESS_READ)
        if len(a) != len(b):
            return f"lengths differ: {len(a)} and {len(b)}"
        ids = 0
        at = 0
        while at < len(a):
            if a[at:at + CHUNK] == b[at:at + CHUNK]:
                at += CHUNK
                continue
            end = min(len(a), at + CHUNK)
            i = at
            while i < end:
                if a[i] != b[i]:
                    spans = [s for s in id_spans(a, i) if s[0] <= i < s[1]]
                    if not spans or spans != [s for s in id_spans(b, i) if s[0] <= i < s[1]]:
                        return f"byte {i} differs outside the document ID"
                    ids += 1
                    i = spans[0][1]
                    continue
                i += 1
            at = end
        return f"same apart from {ids} document ID(s), {len(a)} bytes"


def main():
    a, b = sys.argv[1], sys.argv[2]
    bad = False
    for name in ("merge.pdf", "merge_bookmark.pdf"):
        verdict = compare(f"{a}/{name}", f"{b}/{name}")
        bad |= not verdict.startswith("same")
        print(f"{name}: {verdict}")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
