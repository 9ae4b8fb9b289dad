#pragma once
#include <memory>
#include <vector>

#include <qpdf/PDFVersion.hh>
#include <qpdf/QPDF.hh>

#include "merge/sources/source.h"
#include "shared/bookmark_base.h"

namespace sheaf {

// What the writer needs to know of the merged document beyond its objects.
struct merged_shape {
    PDFVersion version;  // the version the header states
    bool packed = false;  // a source kept objects in object streams: so does merge.pdf, where its version allows
};

// Writes merge.pdf under a temporary name and moves it into place once the
// sources are closed. merge_bookmark.pdf starts with the same bytes: written
// now, alongside, they spare the bookmark pass a copy of the whole file. The
// result is that beginning, or null if it could not be written.
// Closes the sources (`sources` is left empty). Throws changed_during_merge
// when a source was written while it was read: then neither output has its
// name, and the sources are still open.
std::unique_ptr<bookmark_base> save_merge_pdf(QPDF& pdfFM, const merged_shape& shape, std::vector<source>& sources);

// Whether `doc` keeps objects in object streams: a merge of such sources
// written without them would come out larger than they went in.
bool uses_object_streams(QPDF& doc);

}  // namespace sheaf
