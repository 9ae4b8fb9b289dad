#pragma once
// Where the bookmarks land, found by reading the merged document.
#include <mupdf/pdf.h>

#include "shared/page_target.h"

namespace sheaf::bookmarks {

// Finds the pages numbered `wanted[0..count)` (1-based, ascending) in the page
// tree; a number beyond the last page gets the last page, and every target
// stays empty when the document has no pages. MuPDF errors propagate.
void find_page_targets(fz_context* ctx, pdf_document* doc, const int* wanted, int count, page_target* found);

}  // namespace sheaf::bookmarks
