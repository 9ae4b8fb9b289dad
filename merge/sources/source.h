#pragma once
// A source from the moment it is opened to the moment its pages are in the
// merged document. prepare() takes it from opened to ready to append, on
// whichever thread gets to it first: read by QPDF, unlocked, rescued by
// MuPDF where QPDF fails, checked for nesting. Every source that goes to
// MuPDF goes through one function in source.cpp, whether QPDF failed to open
// it or failed on it later.
#include <memory>
#include <string>

#include <qpdf/QPDF.hh>

#include "merge/document/part_table.h"
#include "merge/sources/source_handle.h"

namespace sheaf {

struct source {
    std::string path;  // as the finder gave it: every line about the source names it
    std::string name;  // the bare file name, which its copies are named after
    // What `doc` is read through: the source's own file, or the copy read in
    // its place. It has to stay as long as the document, or any copy of its
    // streams, is read.
    source_handle file;
    std::unique_ptr<QPDF> doc;  // null until prepared
    // What `file` is: the source itself, its decrypted copy, or the copy of it
    // that MuPDF wrote because QPDF could not read the source in full.
    enum class origin { source, unlocked_copy, rescued_copy } from = origin::source;
    // The first source: its document information, metadata and view
    // settings are the merged document's.
    bool first = false;
    // The document-level parts of `doc`, found once by the thread that
    // prepared it, for the nesting check and for the merge; they go with `doc`.
    std::unique_ptr<source_parts> parts;
};

// Makes `s`, open, ready for append_pages. A protected source is replaced by
// its unprotected copy in the scratch folder, and a source QPDF cannot read,
// or fails on before any page is copied, by the copy MuPDF makes of it.
// Throws sheaf::failure naming the source when neither library can read it,
// the password opens it for neither, or it nests too deep; std::bad_alloc
// when memory runs out.
void prepare(source& s);

// For a prepared source whose pages QPDF could not copy after all (`reason`),
// with none of them left in the merged document: MuPDF's copy of it, prepared,
// in its place. Throws sheaf::failure naming the source ("无法完整读取") when
// MuPDF cannot do better.
void prepare_rescued(source& s, const std::string& reason);

}  // namespace sheaf
