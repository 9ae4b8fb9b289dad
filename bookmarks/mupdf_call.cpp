/*
 * Makes a MuPDF context whose warnings and errors go to an empty callback; the caller must drop
 * it.
 */
#include "bookmarks/mupdf_call.h"

namespace sheaf::bookmarks {

namespace {
void keep_quiet(void*, const char*) {}
}  // namespace

fz_context* new_quiet_context() {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    // Without a context MuPDF has nowhere to raise an error, so failure shows only as null.
    if (!ctx) fail(message::out_of_memory);
    fz_set_warning_callback(ctx, keep_quiet, nullptr);
    fz_set_error_callback(ctx, keep_quiet, nullptr);
    return ctx;
}

}  // namespace sheaf::bookmarks
