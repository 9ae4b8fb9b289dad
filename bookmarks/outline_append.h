#pragma once
// Adds top-level outline items after whatever outline the document has,
// leaving the existing items as they are.
#include <mupdf/pdf.h>

#include "bookmarks/page_targets.h"

namespace sheaf::bookmarks {

// One top-level item to add.
struct outline_item {
    const char* title;   // UTF-8
    page_target target;  // num 0: the item opens nothing
};

// Appends `count` items and, when there are any, has the document open with
// its outline shown (/PageMode /UseOutlines). MuPDF errors propagate.
void append_outline_items(fz_context* ctx, pdf_document* doc, const outline_item* items, int count);

}  // namespace sheaf::bookmarks
