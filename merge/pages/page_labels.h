#pragma once
#include <qpdf/QPDF.hh>

namespace sheaf {

// Carries `source`'s page labels over to its `count` pages, which start at
// page index `first` (0-based) in `merged`. Once any source has labels, every
// page of the merged document gets one: a source without labels numbers its
// own pages 1, 2, 3... rather than showing empty labels. While no source has
// labels, the merged document has none either.
void append_page_labels(QPDF& merged, QPDF& source, long long first, long long count);

}  // namespace sheaf
