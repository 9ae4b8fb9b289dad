/*
 * Makes MuPDF contexts that print nothing, and outputs whose writes go through a file_sink holding
 * the byte count and any failure.
 */
#include "shared/mupdf_call.h"

namespace sheaf {

namespace {
void keep_quiet(void*, const char*) {}
}  // namespace

fz_context* new_quiet_context() {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) fail(message::out_of_memory);
    fz_set_warning_callback(ctx, keep_quiet, nullptr);
    fz_set_error_callback(ctx, keep_quiet, nullptr);
    return ctx;
}

namespace {

void write_to_file(fz_context* ctx, void* state, const void* data, size_t n) {
    auto* sink = static_cast<file_sink*>(state);
    if (std::fwrite(data, 1, n, sink->file) != n) {
        // Stored before fz_throw, which jumps out and never returns here; a short write therefore
        // adds nothing to `written`.
        sink->failed = true;
        sink->error = platform::last_system_error();
        fz_throw(ctx, FZ_ERROR_GENERIC, "write error");
    }
    sink->written += static_cast<int64_t>(n);
}

int64_t tell_file(fz_context*, void* state) { return static_cast<file_sink*>(state)->written; }

}  // namespace

// The output keeps a pointer to `sink`, so the sink must outlive it.
fz_output* new_file_output(fz_context* ctx, file_sink& sink, size_t buffer) {
    fz_output* out = fz_new_output(ctx, static_cast<int>(buffer), &sink, write_to_file, nullptr, nullptr);
    out->tell = tell_file;
    return out;
}

}  // namespace sheaf
