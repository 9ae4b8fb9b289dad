#pragma once
// Where a bookmark lands: a page of the merged document, shown from its
// visual top-left corner.
#include <mupdf/pdf.h>

namespace sheaf::bookmarks {

struct page_target {
    int num = 0;  // the page object's number, 0 for "no page"
    int gen = 0;
    float left = 0;  // the visible top-left corner in the page's own space
    float top = 0;
};

// Finds the pages numbered `wanted[0..count)` (1-based, ascending) in the page
// tree; a number beyond the last page gets the last page, and every target
// stays empty when the document has no pages. MuPDF errors propagate.
void find_page_targets(fz_context* ctx, pdf_document* doc, const int* wanted, int count, page_target* found);

}  // namespace sheaf::bookmarks
