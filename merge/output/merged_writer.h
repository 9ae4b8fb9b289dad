#pragma once
#include <memory>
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
// its name, and the sources are still open. With `pack`, the dictionaries
// and arrays go into object streams, where the merge's version allows them.
std::unique_ptr<bookmark_base> save_merge_pdf(QPDF& pdfFM, std::vector<source>& sources, bool pack);

// Whether `doc` keeps objects in object streams: a merge of such sources
// written without them would come out larger than they went in.
bool uses_object_streams(QPDF& doc);


}  // namespace sheaf
