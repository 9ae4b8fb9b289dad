#!/usr/bin/env python3
"""Packs sheaf.exe and the guide into the zip a user downloads.

usage: make_zip.py SHEAF_EXE GUIDE ZIP

The guide is kept in the repository as plain UTF-8 with LF line ends, as every
other text file; here it gets what Notepad on Windows 7 to 11 needs to show it
right: a byte-order mark and CRLF line ends. Names go in as UTF-8 with the
zip's UTF-8 flag set (zipfile does that for any name beyond ASCII), so
Explorer shows the Chinese file name.
"""
import os
import sys
import time
import zipfile

BOM = b"\xef\xbb\xbf"


def guide_as_shipped(source: bytes) -> bytes:
    if source.startswith(BOM) or b"\r" in source:
        sys.exit("the guide's source must be UTF-8 without a BOM, with LF line ends")
    source.decode("utf-8")  # fails loudly on anything else
    return BOM + source.replace(b"\n", b"\r\n")


def entry(name: str, path: str) -> zipfile.ZipInfo:
    info = zipfile.ZipInfo(name, time.localtime(os.stat(path).st_mtime)[:6])
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    return info


def main() -> None:
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    exe, guide, zip_path = sys.argv[1:]
    with open(guide, "rb") as f:
        text = guide_as_shipped(f.read())
    with open(exe, "rb") as f:
        program = f.read()
    # Written whole under another name first, so no half-made zip keeps the real one.
    partial = zip_path + ".partial"
    with zipfile.ZipFile(partial, "w") as z:
        z.writestr(entry("sheaf.exe", exe), program)
        z.writestr(entry(os.path.basename(guide), guide), text)
    os.replace(partial, zip_path)


if __name__ == "__main__":
    main()
