#include "bookmarks/update_writer.h"

#include <cinttypes>
#include <cstdio>
#include <cstdint>

// Runs under fz_try: MuPDF and plain C only (see mupdf_call.h). Offsets are
// printed here rather than by MuPDF, which prints integers as 32-bit numbers:
// a file of 2 GiB or more needs 64-bit offsets.

namespace sheaf::bookmarks {

namespace {

// Generation a changed object is written with: its own for a plain object;
// 0 for one that lived in an object stream (whose entry holds an index there).
int generation_of(fz_context* ctx, pdf_document* doc, int num) {
    if (num >= pdf_xref_len(ctx, doc)) return 0;
    pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
    return entry && entry->type == 'n' ? entry->gen : 0;
}

void write_text(fz_context* ctx, fz_output* out, const char* format, int64_t a, int64_t b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    fz_write_string(ctx, out, text);
}

// /Root, /Info and /ID of the base trailer, which the update repeats.
void write_trailer_keys(fz_context* ctx, pdf_document* doc, fz_output* out) {
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    pdf_obj* keys[] = {PDF_NAME(Root), PDF_NAME(Info), PDF_NAME(ID)};
    for (pdf_obj* key : keys) {
        pdf_obj* value = pdf_dict_get(ctx, trailer, key);
        if (!value) continue;
        fz_write_byte(ctx, out, '/');
        fz_write_string(ctx, out, pdf_to_name(ctx, key));
        fz_write_byte(ctx, out, ' ');
        pdf_print_obj(ctx, out, value, 1, 0);
    }
}

// One cross-reference entry: 'n' an object at an offset, 'o' one inside an
// object stream, 'f' a free number.
struct xref_row {
    int num;
    char type;
    int64_t where;  // offset; for 'o' the object stream's number
    int gen;        // for 'o' the index inside the object stream
};

// Rows in sorted `nums`' runs of consecutive numbers, written as "first count" pairs.
template <class Each>
void for_each_run(const xref_row* rows, int count, Each each) {
    for (int i = 0; i < count;) {
        int j = i + 1;
        while (j < count && rows[j].num == rows[j - 1].num + 1) ++j;
        each(i, j);
        i = j;
    }
}

// After the base file's /Prev pointer, or instead of it when MuPDF could
// not read it back: its parser takes a /Prev of 2^31 or more for a 32-bit
// number. The update's cross-reference section then lists every object, so
// no reader needs the base file's own.
void write_back_pointer(fz_context* ctx, pdf_document* doc, bool complete, fz_output* out) {
    if (!complete) write_text(ctx, out, "/Prev %" PRId64, doc->startxref);
}

void write_xref_table(fz_context* ctx, pdf_document* doc, const xref_row* rows, int count, bool complete,
                      int64_t xref_offset, fz_output* out) {
    fz_write_string(ctx, out, "xref\n");
    for_each_run(rows, count, [&](int i, int j) {
        write_text(ctx, out, "%" PRId64 " %" PRId64 "\n", rows[i].num, j - i);
        for (int k = i; k < j; ++k) {
            if (rows[k].type == 'o') fz_throw(ctx, FZ_ERROR_GENERIC, "object %d is in an object stream", rows[k].num);
            write_text(ctx, out,
                       rows[k].type == 'n' ? "%010" PRId64 " %05" PRId64 " n \n" : "%010" PRId64 " %05" PRId64 " f \n",
                       rows[k].where, rows[k].gen);
        }
    });
    fz_write_string(ctx, out, "trailer\n<<");
    write_text(ctx, out, "/Size %" PRId64, pdf_xref_len(ctx, doc));
    write_trailer_keys(ctx, doc, out);
    write_back_pointer(ctx, doc, complete, out);
    write_text(ctx, out, ">>\nstartxref\n%" PRId64 "\n%%%%EOF\n", xref_offset);
}

void put_big_endian(unsigned char* at, int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value >>= 8) at[i] = static_cast<unsigned char>(value & 0xff);
}

// The same entries as a cross-reference stream: an object of its own, whose
// number `rows` already holds as its last row.
void write_xref_stream(fz_context* ctx, pdf_document* doc, const xref_row* rows, int count, bool complete,
                       int64_t xref_offset, fz_output* out) {
    const int width = 1 + 8 + 2;
    int self = rows[count - 1].num;
    write_text(ctx, out, "%" PRId64 " 0 obj\n<</Type/XRef", self);
    write_text(ctx, out, "/Size %" PRId64 "/W[1 8 2]/Index[", self + 1);
    for_each_run(rows, count,
                 [&](int i, int j) { write_text(ctx, out, "%" PRId64 " %" PRId64 " ", rows[i].num, j - i); });
    fz_write_byte(ctx, out, ']');
    write_trailer_keys(ctx, doc, out);
    write_back_pointer(ctx, doc, complete, out);
    write_text(ctx, out, "/Length %" PRId64 ">>\nstream\n", int64_t(count) * width);
    unsigned char entry[width];
    for (int i = 0; i < count; ++i) {
        entry[0] = rows[i].type == 'n' ? 1 : rows[i].type == 'o' ? 2 : 0;
        put_big_endian(entry + 1, rows[i].where, 8);
        put_big_endian(entry + 9, rows[i].gen, 2);
        fz_write_data(ctx, out, entry, width);
    }
    write_text(ctx, out, "\nendstream\nendobj\nstartxref\n%" PRId64 "\n%%%%EOF\n", xref_offset);
}

// The base file's entry for an object the update leaves alone.
xref_row base_row(fz_context* ctx, pdf_document* doc, int num) {
    pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
    if (entry && entry->type == 'n') return {num, 'n', entry->ofs, entry->gen};
    if (entry && entry->type == 'o') return {num, 'o', entry->ofs, entry->gen};
    return {num, 'f', 0, num == 0 ? 65535 : 0};
}

void write_object(fz_context* ctx, pdf_document* doc, int num, fz_output* out) {
    write_text(ctx, out, "%" PRId64 " %" PRId64 " obj\n", num, generation_of(ctx, doc, num));
    pdf_obj* obj = pdf_load_object(ctx, doc, num);
    fz_try(ctx) { pdf_print_obj(ctx, out, obj, 1, 0); }
    fz_always(ctx) { pdf_drop_obj(ctx, obj); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    fz_write_string(ctx, out, "\nendobj\n");
}

}  // namespace

void write_update(fz_context* ctx, pdf_document* doc, int64_t base_length, fz_output* out) {
    // MuPDF keeps the changed objects in a section of its own, which the
    // first change makes: only then can it be asked about each object.
    if (!pdf_has_unsaved_changes(ctx, doc)) return;
    int size = pdf_xref_len(ctx, doc);  // the xref stream, if any, takes this number
    int count = 0;
    for (int num = 0; num < size; ++num) count += pdf_xref_is_incremental(ctx, doc, num) ? 1 : 0;
    bool stream_style = doc->has_xref_streams && !doc->has_old_style_xrefs;
    bool complete = doc->startxref > INT32_MAX;
    int room = (complete ? size : count) + 1;
    xref_row* rows = static_cast<xref_row*>(fz_malloc(ctx, sizeof(xref_row) * room));
    fz_try(ctx) {
        int used = 0;
        fz_write_byte(ctx, out, '\n');
        for (int num = 0, next = 0; num < size; ++num) {
            if (!pdf_xref_is_incremental(ctx, doc, num)) continue;
            if (pdf_obj_num_is_stream(ctx, doc, num))
                fz_throw(ctx, FZ_ERROR_GENERIC, "changed object %d is a stream", num);
            for (; complete && next < num; ++next) rows[used++] = base_row(ctx, doc, next);
            rows[used++] = {num, 'n', base_length + fz_tell_output(ctx, out), generation_of(ctx, doc, num)};
            next = num + 1;
            write_object(ctx, doc, num, out);
        }
        for (int next = used > 0 ? rows[used - 1].num + 1 : 0; complete && next < size; ++next)
            rows[used++] = base_row(ctx, doc, next);
        int64_t xref_offset = base_length + fz_tell_output(ctx, out);
        if (stream_style) {
            rows[used++] = {size, 'n', xref_offset, 0};
            write_xref_stream(ctx, doc, rows, used, complete, xref_offset, out);
        } else {
            write_xref_table(ctx, doc, rows, used, complete, xref_offset, out);
        }
    }
    fz_always(ctx) { fz_free(ctx, rows); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace sheaf::bookmarks
