#pragma once
// Article threads: each source's threads, their beads on the merged pages.
#include <vector>

#include <qpdf/QPDF.hh>

#include "merge/document/part_table.h"

namespace sheaf {

// Copies the threads of `source` into the merged document's /Threads, each
// bead pointing at the copy of its page (`copies`, one per page of
// `source`, in order). A bead of a page that belongs to no carried thread is
// taken off the page's copy, so no bead is left without its thread or page.
void append_threads(QPDF& merged, QPDF& source, const source_parts& parts, const std::vector<QPDFObjectHandle>& copies);

}  // namespace sheaf
