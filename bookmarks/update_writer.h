#pragma once
// Writes the changes made to a document as an incremental update: the
// changed objects, a cross-reference section in the base file's own style and
// a trailer that points back at the base file's one.
#include <mupdf/pdf.h>

namespace sheaf::bookmarks {

// True when an update appended to the file the document was opened from
// gives a sound file: the file opened without repair.
bool can_append_update(fz_context* ctx, pdf_document* doc);

// Prints the update for the objects `changed[0..count)` (any order; sorted in
// place) to `out`, as if `out` began at offset `base_length` of the file.
// MuPDF errors propagate.
void write_update(fz_context* ctx, pdf_document* doc, int* changed, int count, int64_t base_length,
                  fz_output* out);

}  // namespace sheaf::bookmarks
