#pragma once

#include <memory>

#include "shared/bookmark_base.h"

namespace sheaf {

// Merges every ".pdf" under `path`, in walk order, into "merge.pdf" in
// `new_path`, and records one top-level entry per source in `tocs`. Returns
// merge_bookmark.pdf begun with merge.pdf's bytes, for add_page_index, or
// null when those could not be written (the bookmark pass copies merge.pdf
// then). Dropped, it deletes its file. No ".pdf" under `path` ends the run
// before anything is written. A source written while it is merged starts
// the merge over once; written again, it ends the run.
std::unique_ptr<bookmark_base> add_pdf();

}  // namespace sheaf
