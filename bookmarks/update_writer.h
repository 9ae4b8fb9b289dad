#pragma once
// Writes the changes made to a document as an incremental update: the
// objects MuPDF holds as changed, a cross-reference section in the base
// file's own style and a trailer that points back at the base file's one.
#include <mupdf/pdf.h>

namespace sheaf::bookmarks {

// Prints the update for every object changed since the document was opened
// to `out`, as if `out` began at offset `base_length` of the file; nothing
// when no object changed. The document must be one MuPDF can save
// incrementally (pdf_can_be_saved_incrementally). MuPDF errors propagate.
void write_update(fz_context* ctx, pdf_document* doc, int64_t base_length, fz_output* out);

}  // namespace sheaf::bookmarks
