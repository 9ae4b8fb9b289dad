#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "merge/sources/source.h"
#include "shared/bookmark_base.h"

namespace sheaf {

// Writes merge.pdf under a temporary name and moves it into place once the
// sources are closed. merge_bookmark.pdf starts with the same bytes: written
// now, alongside, they spare the bookmark pass a copy of the whole file. The
// result is that beginning, or null if it could not be written.
// Closes the sources (`sources` is left empty). Throws changed_during_merge
// when a source was written while it was read: then neither output has
// its name, and the sources are still open.
std::unique_ptr<bookmark_base> save_merge_pdf(QPDF& pdfFM, std::vector<source>& sources);

// A source whose stamp moved while it was merged: the outputs would hold a
// mix of its old and new bytes.
struct changed_during_merge : std::runtime_error {
    explicit changed_during_merge(const std::string& source_path)
        : std::runtime_error("source changed: " + source_path), path(source_path) {}
    std::string path;
};

}  // namespace sheaf
