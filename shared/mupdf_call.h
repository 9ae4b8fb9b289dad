#pragma once
// The boundary between MuPDF's setjmp-based errors and the program's C++
// exceptions, for both passes. Code run under `mupdf_call` may call MuPDF and plain C only:
// nothing in it may throw a C++ exception or own a C++ object that needs
// destroying, because a MuPDF error unwinds it with longjmp.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <mupdf/fitz.h>

#include "platform/system_error.h"
#include "shared/messages.h"

namespace sheaf {

// A context that keeps MuPDF's warnings and error prints to itself.
// Throws sheaf::failure when MuPDF cannot start.
fz_context* new_quiet_context();

// Runs `step` under fz_try; false, with MuPDF's message in `reason`, when
// MuPDF raises an error. Running out of memory is no reason about a file:
// MuPDF's memory error comes out as std::bad_alloc, once outside the block.
template <class Step>
bool mupdf_try(fz_context* ctx, std::string& reason, Step&& step) {
    char message[256] = "";
    volatile int code = -1;  // set after the jump back; -1 while nothing failed
    fz_try(ctx) { step(); }
    fz_catch(ctx) {
        code = fz_caught(ctx);
        std::strncpy(message, fz_caught_message(ctx), sizeof message - 1);
    }
    // C++ is touched only here, outside the fz_try block.
    if (code == FZ_ERROR_MEMORY) throw std::bad_alloc();
    if (code != -1) reason = message;
    return code == -1;
}

// Runs `step` under fz_try; a MuPDF error ends the run with the line for
// `what` about `path`, MuPDF's reason in brackets.
template <class Step>
void mupdf_call(fz_context* ctx, message what, const std::string& path, Step&& step) {
    std::string reason;
    if (!mupdf_try(ctx, reason, step)) fail(what, path, reason);
}

// MuPDF output onto an open stdio file. The writer asks where it is to note
// object offsets: the sink counts what went out. A failed write keeps the
// system's reason for the failure line.
struct file_sink {
    std::FILE* file;
    int64_t written = 0;
    bool failed = false;
    platform::system_error error{};
};

// An output with a buffer of `buffer` bytes writing into `sink`; MuPDF
// raises an error when a write fails. Call inside fz_try.
fz_output* new_file_output(fz_context* ctx, file_sink& sink, size_t buffer);

}  // namespace sheaf
