#!/usr/bin/env python3
"""Which document-level parts of the fidelity folder (tests/support/
document_fixtures.h) a merged file kept, read with poppler and qpdf.
   bench/document_parts_check.py MERGED.pdf
prints one line per part: its name, then "yes" or "no". With the merges of
the received folders (two PDF/A exports, two signed files: tests/fixtures/;
the scripted folder: make_scripted_folder) and the signed folder's first
source, it checks what those keep:
   bench/document_parts_check.py --received PDFA.pdf SIGNED.pdf SCRIPTED.pdf SEALED_SOURCE.pdf"""
import json
import os
import subprocess
import sys
import tempfile
from urllib.parse import urljoin


def run(*command):
    return subprocess.run(command, capture_output=True).stdout


def load(path):
    data = json.loads(run("qpdf", "--json=2", "--json-key=qpdf", path))["qpdf"]
    return data[0], data[1]


class Doc:
    def __init__(self, path):
        self.path = path
        self.head, self.objects = load(path)
        self.trailer = self.objects.get("trailer", {}).get("value", {})
        self.root = self.get(self.trailer.get("/Root"))
        self.pages = self.collect_pages(self.get(self.root.get("/Pages")))

    def get(self, value):
        if isinstance(value, str) and value.endswith(" R"):
            found = self.objects.get("obj:" + value, {})
            return found.get("value", found.get("stream", {}).get("dict"))
        return value

    def collect_pages(self, node, seen=None):
        out = []
        for kid in (node or {}).get("/Kids", []):
            item = self.get(kid)
            if item.get("/Type") == "/Pages":
                out += self.collect_pages(item)
            else:
                out.append(kid)
        return out

    def key(self, value, name):
        value = self.get(value)
        return self.get(value.get(name)) if isinstance(value, dict) else None


def text_of(path):
    return run("pdftotext", "-q", path, "-").decode(errors="replace")


def attachments(path):
    with tempfile.TemporaryDirectory() as folder:
        run("pdfdetach", "-saveall", "-o", folder, path)
        return {name: open(os.path.join(folder, name), "rb").read() for name in os.listdir(folder)}


def uris(doc):
    base = doc.key(doc.root.get("/URI"), "/Base")
    base = base[2:] if isinstance(base, str) else ""
    out = []
    for page in doc.pages:
        for annot in doc.key(page, "/Annots") or []:
            uri = doc.key(doc.key(annot, "/A"), "/URI")
            if isinstance(uri, str):
                out.append(urljoin(base, uri[2:]))
    return out


def threads_ok(doc):
    threads = doc.get(doc.root.get("/Threads")) or []
    seen = []
    for thread in threads:
        first = doc.key(thread, "/F")
        bead_ref, pages = doc.get(thread).get("/F"), []
        while bead_ref and len(pages) < 10:
            pages.append(doc.pages.index(doc.get(bead_ref)["/P"]) + 1 if doc.get(bead_ref).get("/P") in doc.pages else 0)
            bead_ref = doc.get(bead_ref).get("/N")
            if doc.get(bead_ref) is first:
                break
        seen.append(pages)
    return seen == [[1, 2], [5, 6, 7]]


def no_orphan_beads(doc):
    threads = doc.get(doc.root.get("/Threads")) or []
    for page in doc.pages:
        for bead in doc.key(page, "/B") or []:
            if doc.key(bead, "/P") is None or doc.get(bead).get("/P") != page or doc.get(bead).get("/T") not in threads:
                return False
    return True


def xmp_title(doc):
    ref = doc.root.get("/Metadata")
    if not ref:
        return ""
    return run("qpdf", "--show-object=" + ref.split()[0], "--filtered-stream-data", doc.path).decode(errors="replace")


def checks(path):
    doc = Doc(path)
    text = text_of(path)
    files = attachments(path)
    layers = doc.key(doc.root.get("/OCProperties"), "/OCGs") or []
    info = doc.get(doc.trailer.get("/Info")) or {}
    extensions = doc.get(doc.root.get("/Extensions")) or {}
    names = doc.get(doc.root.get("/Names")) or {}
    prefs = doc.get(doc.root.get("/ViewerPreferences")) or {}
    order = ["A p1", "A p2", "B p1", "B p2", "C p1", "C p2", "C p3"]
    yield "pages in order", all(text.find(a) < text.find(b) for a, b in zip(order, order[1:])) and "C p3" in text
    yield "hidden layers stay hidden", "A layer Notes" not in text and "C layer Notes" not in text and "C layer Extra" in text
    yield "every source's layers", len(layers) == 4
    yield "attachments, a name clash renamed", files.get("data.txt") == b"alpha data\n" and files.get("data (2).txt") == b"gamma data\n" and files.get("a only.txt") == b"only in a\n"
    yield "portfolio document kept", files.get("C inner.pdf", b"").startswith(b"%PDF-")
    yield "associated files (/AF)", len(doc.get(doc.root.get("/AF")) or []) == 2
    yield "header version", doc.head.get("pdfversion") == "1.7"
    yield "highest extension per prefix", (doc.key(extensions.get("/XMPL"), "/ExtensionLevel") == 2 and doc.key(extensions.get("/ADBE"), "/ExtensionLevel") == 3)
    yield "relative links keep their base", uris(doc) == ["https://example.com/a/doc.html", "https://example.org/docs/v2/doc.html"]
    yield "article threads", threads_ok(doc)
    yield "no orphan beads", no_orphan_beads(doc)
    yield "document information and XMP", info.get("/Title") == "u:Alpha report" and ">Alpha report<" in xmp_title(doc)
    yield "view settings", doc.root.get("/PageMode") == "/UseThumbs" and doc.root.get("/PageLayout") == "/TwoColumnLeft" and prefs.get("/DisplayDocTitle") is True
    yield "no source scripts", "/OpenAction" not in doc.root and "/AA" not in doc.root and "/JavaScript" not in names


def runs_script(doc, action, depth=0):
    action = doc.get(action)
    if not isinstance(action, dict) or depth > 20:
        return False
    following = action.get("/Next")
    following = following if isinstance(following, list) else [following] if following else []
    return action.get("/S") == "/JavaScript" or any(runs_script(doc, a, depth + 1) for a in following)


def annotations(doc):
    return [doc.get(a) for page in doc.pages for a in (doc.key(page, "/Annots") or [])]


def received_checks(pdfa, signed, scripted, sealed_source):
    header = Doc(pdfa).head.get("pdfversion", "0")
    stated = (Doc(pdfa).root.get("/Version") or "/9.9")[1:]
    yield "PDF/A from separate exports stays PDF/A", ("<pdfaid:part>2</pdfaid:part>" in run("pdfinfo", "-meta", pdfa).decode(errors="replace")
                                                    and float(header) >= 1.7 and float(stated) >= 1.7)
    look = lambda path: run("pdftoppm", "-r", "36", "-f", "1", "-l", "1", path)
    yield "a seal looks as in its source", look(signed) == look(sealed_source) and look(signed) != b""
    yield "no signature claimed", b"does not contain any signatures" in run("pdfsig", signed)
    doc = Doc(scripted)
    dests = {}
    for line in run("pdfinfo", "-dests", scripted).decode(errors="replace").splitlines()[1:]:
        if '"' in line:
            dests[line[line.index('"') + 1:line.rindex('"')]] = int(line.split()[0])
    yield "named destinations keep their names", sorted(dests.values()) == [2, 5]
    yield "no page scripts", (not any("/AA" in (doc.get(page) or {}) for page in doc.pages)
                              and not any(runs_script(doc, doc.key(a.get("/AA"), t)) for a in annotations(doc)
                                          for t in ("/PO", "/PC", "/PV", "/PI")))
    widgets = [a for a in annotations(doc) if a.get("/Subtype") == "/Widget"]
    yield "form field scripts", len(widgets) == 2 and all(
        all(runs_script(doc, doc.key(w.get("/AA"), t)) for t in ("/K", "/F", "/V", "/C")) for w in widgets)
    yield "layers panel list mode", doc.key(doc.root.get("/OCProperties"), "/D").get("/ListMode") == "/VisiblePages" if doc.root.get("/OCProperties") else False


if __name__ == "__main__":
    found = received_checks(*sys.argv[2:6]) if sys.argv[1] == "--received" else checks(sys.argv[1])
    for name, ok in found:
        print(f"{name}\t{'yes' if ok else 'no'}")
