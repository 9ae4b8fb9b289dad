#!/usr/bin/env python3
"""Checks what a Windows user downloads, read back from the built files.

  check_download.py exe SHEAF_EXE VERSION README
      the version resource (as Explorer's Details tab reads it) and the
      embedded manifest; the version matches CMake's and the README's
  check_download.py zip ZIP SHEAF_EXE GUIDE_SOURCE MESSAGES_H
      the zip holds exactly the exe and the guide, named in UTF-8, and the
      guide as Notepad needs it (BOM, CRLF), naming the program's own prompts

Every failed check is printed; the exit status is 1 if there was any.
"""
import re
import struct
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

RT_VERSION, RT_MANIFEST = 16, 24
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


# --- PE resources -----------------------------------------------------------


def resources(pe: bytes):
    """{(type, name, language): bytes} from the .rsrc directory of a PE32+ file."""
    peo = struct.unpack_from("<I", pe, 0x3C)[0]
    if pe[peo : peo + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, opt_size = struct.unpack_from("<H12xH", pe, peo + 6)
    opt = peo + 24
    if struct.unpack_from("<H", pe, opt)[0] != 0x20B:
        raise ValueError("not a 64-bit (PE32+) image")
    root_rva, _ = struct.unpack_from("<II", pe, opt + 112 + 2 * 8)
    table = [struct.unpack_from("<8xIIII", pe, opt + opt_size + 40 * i) for i in range(sections)]

    def offset(rva):
        for vsize, vaddr, raw_size, raw in table:
            if vaddr <= rva < vaddr + max(vsize, raw_size):
                return raw + rva - vaddr
        raise ValueError(f"RVA {rva:#x} in no section")

    root = offset(root_rva)

    def entries(at):
        named, ids = struct.unpack_from("<12xHH", pe, at)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", pe, at + 16 + 8 * i)
            if name & 0x80000000:
                n = root + (name & 0x7FFFFFFF)
                (length,) = struct.unpack_from("<H", pe, n)
                name = pe[n + 2 : n + 2 + 2 * length].decode("utf-16-le")
            yield name, target

    found = {}
    for kind, types in entries(root):
        for name, names in entries(root + (types & 0x7FFFFFFF)):
            for lang, leaf in entries(root + (names & 0x7FFFFFFF)):
                rva, size = struct.unpack_from("<II", pe, root + leaf)
                found[(kind, name, lang)] = pe[offset(rva) : offset(rva) + size]
    return found


def version_node(data: bytes, at=0):
    """(key, value, children) of one VS_VERSIONINFO-style node; text values decoded."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end : key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6 : key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if is_text else value_length
    value = data[value_at : value_at + value_size]
    if is_text:
        value = value.decode("utf-16-le").rstrip("\0")
    children, child = [], (value_at + value_size + 3) & ~3
    while child < end:
        children.append(version_node(data, child))
        child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
    return key, value, children


def looks_garbled(text):
    # UTF-8 read as a Western code page turns each Chinese character into
    # Latin-1 letters (ä¸­); a broken conversion leaves U+FFFD.
    return any("\u0080" <= c <= "\u00ff" and c != "\u00a9" for c in text) or "\ufffd" in text


def check_version(found, version):
    blocks = [v for (kind, _, _), v in found.items() if kind == RT_VERSION]
    if not check(len(blocks) == 1, f"one version resource expected, found {len(blocks)}"):
        return
    key, fixed, children = version_node(blocks[0])
    check(key == "VS_VERSION_INFO", f"version resource key is {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    check(signature == 0xFEEF04BD, "VS_FIXEDFILEINFO signature missing")
    numbers = [int(x) for x in version.split(".")] + [0]
    for what, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
        got = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
        check(got == numbers, f"fixed {what} version {got}, CMake says {numbers}")
    by_key = {k: c for k, _, c in children}
    tables = {k: {name: text for name, text, _ in c} for k, _, c in by_key.get("StringFileInfo", [])}
    translations = [
        v for k, v, _ in by_key.get("VarFileInfo", []) if k == "Translation"
    ]
    pairs = [struct.unpack_from("<HH", t, i) for t in translations for i in range(0, len(t), 4)]
    # Explorer looks the strings up by the table the Translation entry names.
    named = [f"{lang:04x}{cp:04x}" for lang, cp in pairs]
    check(len(tables) == 1 and list(tables) == named, f"string tables {list(tables)}, Translation names {named}")
    strings = next(iter(tables.values()), {})
    print("version strings:", strings)
    check(strings.get("FileVersion") == version, f"FileVersion {strings.get('FileVersion')!r}, CMake says {version}")
    check(strings.get("ProductVersion") == version, f"ProductVersion {strings.get('ProductVersion')!r}")
    check(strings.get("ProductName") == "sheaf", f"ProductName {strings.get('ProductName')!r}")
    check(strings.get("OriginalFilename") == "sheaf.exe", f"OriginalFilename {strings.get('OriginalFilename')!r}")
    description = strings.get("FileDescription", "")
    check(
        re.search("[\u4e00-\u9fff]", description) and not looks_garbled(description),
        f"FileDescription {description!r} is not intact Chinese",
    )
    copyright_line = strings.get("LegalCopyright", "")
    check(
        copyright_line.startswith("Copyright \u00a9 ") and not looks_garbled(copyright_line),
        f"LegalCopyright {copyright_line!r}",
    )


SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


def check_manifest(found, version):
    manifests = {(name, lang): v for (kind, name, lang), v in found.items() if kind == RT_MANIFEST}
    # Windows reads a program's manifest only from resource 1.
    if not check(
        [name for name, _ in manifests] == [1], f"one manifest expected as resource 1, found {list(manifests)}"
    ):
        return
    root = ET.fromstring(next(iter(manifests.values())))
    tags = {}
    for e in root.iter():
        tags.setdefault(e.tag.split("}")[-1], []).append(e)
    levels = [e.get("level") for e in tags.get("requestedExecutionLevel", [])]
    check(levels == ["asInvoker"], f"requestedExecutionLevel {levels}")
    ids = {e.get("Id", "").lower() for e in tags.get("supportedOS", [])}
    missing = [name for guid, name in SUPPORTED_OS.items() if guid not in ids]
    check(not missing, f"supportedOS lacks {missing}")
    aware = [e.text.strip().lower() for e in tags.get("longPathAware", [])]
    check(aware == ["true"], f"longPathAware {aware}")
    # The console's code page is the program's own business (platform/windows).
    check("activeCodePage" not in tags, "the manifest sets activeCodePage")
    identity = [e.get("version") for e in tags.get("assemblyIdentity", [])]
    check(identity == [version + ".0"], f"assemblyIdentity version {identity}, CMake says {version}")


def check_exe(exe, version, readme):
    found = resources(Path(exe).read_bytes())
    check_version(found, version)
    check_manifest(found, version)
    check(re.search(rf"\b{re.escape(version)}\b", Path(readme).read_text("utf-8")), f"README does not name {version}")


# --- the zip ------------------------------------------------------------------

BOM = b"\xef\xbb\xbf"


def check_guide(text: bytes, source: Path, messages_h: Path):
    check(text.startswith(BOM), "the guide has no UTF-8 byte-order mark")
    body = text[len(BOM) :]
    check(body.count(b"\n") == body.count(b"\r\n") == body.count(b"\r"), "the guide has a line end other than CRLF")
    check(body.endswith(b"\r\n"), "the guide's last line has no line end")
    check(body.replace(b"\r\n", b"\n") == source.read_bytes(), "the guide differs from its source")
    words = body.decode("utf-8")
    # A reworded prompt or hint would leave the guide quoting one the program never shows.
    shown = re.findall(r'(?:ask_\w+|press_enter_to_close) = "([^"]+)"', messages_h.read_text("utf-8"))
    check(len(shown) == 4, f"expected the three prompts and the Enter hint in {messages_h}, found {shown}")
    for line in shown:
        check(line in words, f"the guide does not quote {line!r}")


def check_zip(zip_path, exe, guide_source, messages_h):
    guide_source, messages_h = Path(guide_source), Path(messages_h)
    with zipfile.ZipFile(zip_path) as z:
        infos = {i.filename: i for i in z.infolist()}
        wanted = {"sheaf.exe", guide_source.name}
        if not check(set(infos) == wanted, f"zip holds {sorted(infos)}, expected {sorted(wanted)}"):
            return
        # Without the flag, Explorer reads the name in the system's code page.
        check(infos[guide_source.name].flag_bits & 0x800, "the guide's name lacks the zip's UTF-8 flag")
        with tempfile.TemporaryDirectory() as unpacked:
            z.extractall(unpacked)
            check((Path(unpacked) / "sheaf.exe").read_bytes() == Path(exe).read_bytes(), "the zip's sheaf.exe differs")
            check_guide((Path(unpacked) / guide_source.name).read_bytes(), guide_source, messages_h)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "exe":
        check_exe(*sys.argv[2:])
    elif len(sys.argv) == 6 and sys.argv[1] == "zip":
        check_zip(*sys.argv[2:])
    else:
        sys.exit(__doc__)
    for f in failures:
        print("FAILED:", f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
