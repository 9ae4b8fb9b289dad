#include "merge/sources/rescue.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <mupdf/pdf.h>

#include "merge/sources/password_encodings.h"
#include "platform/files.h"
#include "shared/mupdf_call.h"
#include "shared/run_settings.h"
#include "merge/sources/source_handle.h"
#include "shared/scratch_copy.h"

namespace sheaf {

namespace {

struct mupdf_source {
    fz_context* ctx = new_quiet_context();
    pdf_document* doc = nullptr;
    mupdf_source() = default;
    // One owner: a copy would free the document and context a second time.
    mupdf_source(const mupdf_source&) = delete;
    mupdf_source& operator=(const mupdf_source&) = delete;
    ~mupdf_source() {
        pdf_drop_document(ctx, doc);
        fz_drop_context(ctx);
    }
};

// MuPDF's reader for a source's handle, which stays the caller's. These are
// called inside MuPDF: they throw MuPDF errors, never C++ ones.
struct handle_stream {
    platform::source_view file;
    unsigned char buffer[1 << 16];
};

int next_block(fz_context* ctx, fz_stream* stm, size_t) {
    auto* state = static_cast<handle_stream*>(stm->state);
    std::int64_t n = state->file.read_at(stm->pos, reinterpret_cast<char*>(state->buffer), sizeof state->buffer);
    if (n < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "read error: %s", std::strerror(errno));
    stm->rp = state->buffer;
    stm->wp = state->buffer + n;
    stm->pos += n;
    if (n == 0) return EOF;
    return *stm->rp++;
}

void seek_to(fz_context* ctx, fz_stream* stm, int64_t offset, int whence) {
    auto* state = static_cast<handle_stream*>(stm->state);
    if (whence == SEEK_CUR) offset += stm->pos - (stm->wp - stm->rp);
    if (whence == SEEK_END) {
        std::int64_t size = state->file.size();
        if (size < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot find the file's size: %s", std::strerror(errno));
        offset = offset > 0 && size > INT64_MAX - offset ? INT64_MAX : size + offset;
    }
    if (offset < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek to a negative offset");
    stm->pos = offset;
    stm->rp = stm->wp = state->buffer;
}

void drop_state(fz_context* ctx, void* state) { fz_free(ctx, state); }

// Throws a MuPDF error: call inside mupdf_try.
fz_stream* open_handle_stream(fz_context* ctx, platform::source_view file) {
    auto* state = static_cast<handle_stream*>(fz_malloc(ctx, sizeof(handle_stream)));
    new (state) handle_stream{file, {}};
    fz_stream* stm = fz_new_stream(ctx, state, next_block, drop_state);
    stm->seek = seek_to;
    return stm;
}

bool open_document(mupdf_source& mu, platform::source_view source, std::string& reason) {
    fz_context* ctx = mu.ctx;
    return mupdf_try(ctx, reason, [&] {
        fz_stream* stream = open_handle_stream(ctx, source);
        fz_try(ctx) { mu.doc = pdf_open_document_with_stream(ctx, stream); }
        fz_always(ctx) { fz_drop_stream(ctx, stream); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

// True when the document needs no password or takes one of the typed one's forms.
bool unlocked(mupdf_source& mu) {
    std::string reason;
    bool needed = true;
    if (!mupdf_try(mu.ctx, reason, [&] { needed = pdf_needs_password(mu.ctx, mu.doc); })) return false;
    if (!needed) return true;
    for (const auto& candidate : password_candidates(pwd)) {
        bool taken = false;
        const char* bytes = candidate.c_str();
        if (mupdf_try(mu.ctx, reason, [&] { taken = pdf_authenticate_password(mu.ctx, mu.doc, bytes); }) && taken)
            return true;
    }
    return false;
}

bool is_encryption_dictionary(fz_context* ctx, pdf_obj* obj) {
    return pdf_is_dict(ctx, obj) && pdf_is_name(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Filter))) &&
           pdf_is_string(ctx, pdf_dict_get(ctx, obj, PDF_NAME(O))) &&
           pdf_is_string(ctx, pdf_dict_get(ctx, obj, PDF_NAME(U)));
}

// Rebuilding a file can lose the trailer that names its encryption
// dictionary. MuPDF would then take encrypted strings and streams for plain
// ones, and the copy would hold garbled pages: such a file is not read.
bool encryption_lost(mupdf_source& mu) {
    fz_context* ctx = mu.ctx;
    pdf_document* doc = mu.doc;
    bool lost = false;
    std::string reason;
    bool checked = mupdf_try(ctx, reason, [&] {
        if (doc->crypt || !pdf_was_repaired(ctx, doc)) return;
        int objects = pdf_xref_len(ctx, doc);
        for (int num = 1; num < objects && !lost; ++num) {
            pdf_obj* obj = nullptr;
            fz_try(ctx) { obj = pdf_load_object(ctx, doc, num); }
            fz_catch(ctx) { continue; }  // an object that cannot be read is no encryption dictionary
            lost = is_encryption_dictionary(ctx, obj);
            pdf_drop_obj(ctx, obj);
        }
    });
    return lost || !checked;
}

// The whole document, unencrypted, into `sink`; false with MuPDF's reason
// when it cannot read every object it needs.
bool write_document(mupdf_source& mu, file_sink& sink, std::string& reason) {
    fz_context* ctx = mu.ctx;
    return mupdf_try(ctx, reason, [&] {
        fz_output* out = new_file_output(ctx, sink, 1 << 16);
        fz_try(ctx) {
            pdf_write_options options = pdf_default_write_options;
            options.do_encrypt = PDF_ENCRYPT_NONE;
            pdf_write_document(ctx, mu.doc, out, &options);
            fz_close_output(ctx, out);
        }
        fz_always(ctx) { fz_drop_output(ctx, out); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

}  // namespace

rescue_result rescue_to_scratch(const std::string& name, platform::source_view source, bool vanishing) {
    mupdf_source mu;
    std::string reason;
    if (!open_document(mu, source, reason)) return {rescue_result::unreadable, {}, reason};
    if (!unlocked(mu)) return {rescue_result::password_refused, {}, {}};
    if (encryption_lost(mu)) return {rescue_result::unreadable, {}, "encryption dictionary without a trailer"};

    scratch_copy copy(name, vanishing);
    file_sink sink{copy.file()};
    // Unfinished, the copy is removed on the way out.
    if (!write_document(mu, sink, reason) && !sink.failed) return {rescue_result::unreadable, {}, reason};
    copy.finish(message::repaired_copy_not_written, {}, sink.error);
    return {rescue_result::copied, {copy.path(), copy.take_reader()}, {}};
}

}  // namespace sheaf
