/*
 * Opens a PDF with MuPDF and copies what it finds into plain values that tests can compare: links,
 * outline items, form fields or a rendered page. Each public function builds its own viewer, so it
 * parses the file afresh and shares no state with the others. Loading and rendering go through
 * viewer::call, which reports a MuPDF error as std::runtime_error. What MuPDF hands out is kept in
 * held objects declared after the viewer, so they are dropped while its context still exists.
 */
#include "support/mupdf_view.h"

#include <cmath>
#include <stdexcept>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace fs = std::filesystem;

namespace fixtures {

namespace {

// Takes the place of MuPDF's default callbacks, which print to standard error.
void quiet(void*, const char*) {}

// One context and document per call; MuPDF errors become exceptions once
// outside the fz_try blocks.
struct viewer {
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;

    explicit viewer(const fs::path& file) {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        if (!ctx) throw std::runtime_error("no MuPDF context");
        fz_set_warning_callback(ctx, quiet, nullptr);
        fz_set_error_callback(ctx, quiet, nullptr);
        bool failed = false;
        fz_try(ctx) {
            // Must precede the open: without registered handlers MuPDF recognises no format.
            fz_register_document_handlers(ctx);
            doc = fz_open_document(ctx, file.c_str());
        }
        fz_catch(ctx) { failed = true; }
        if (failed) {
            // A constructor that throws never gets its destructor run, so the context is dropped
            // by hand here.
            fz_drop_context(ctx);
            throw std::runtime_error("MuPDF cannot open " + file.string());
        }
    }
    ~viewer() {
        // The document goes first, because dropping it still needs the context.
        fz_drop_document(ctx, doc);
        fz_drop_context(ctx);
    }
    viewer(const viewer&) = delete;
    viewer& operator=(const viewer&) = delete;

    [[noreturn]] void failed(const char* what) const { throw std::runtime_error(std::string("MuPDF: ") + what); }

    // Runs MuPDF calls under fz_try; nothing in `step` may throw C++
    // exceptions, so every C++ container is filled outside it.
    template <class Step>
    void call(const char* what, Step&& step) const {
        bool error = false;
        fz_try(ctx) { step(); }
        fz_catch(ctx) { error = true; }
        // Thrown only here because fz_try is built on setjmp: an exception leaving its block would
        // skip the step that restores the context's error stack.
        if (error) failed(what);
    }

    // The 1-based page a document-internal link lands on, 0 if none.
    int landing_page(const char* uri) const {
        int page = 0;
        call("cannot resolve a link", [&] {
            fz_location loc = fz_resolve_link(ctx, doc, uri, nullptr, nullptr);
            // A link without a target resolves to a negative page and leaves 0. MuPDF counts from
            // 0, so its page 2 is returned as 3.
            if (loc.page >= 0) page = fz_page_number_from_location(ctx, doc, loc) + 1;
        });
        return page;
    }
};

// Siblings are followed by the loop and kids by recursion one level deeper. An item is stored
// before its kids, which gives the depth-first order.
void walk_outline(const viewer& v, fz_outline* item, int level, std::vector<outline_seen>& out) {
    for (; item; item = item->next) {
        outline_seen seen{level, item->title ? item->title : "", 0, "", item->is_open != 0};
        if (item->uri) {
            if (fz_is_external_link(v.ctx, item->uri))
                seen.uri = item->uri;
            else
                seen.page = v.landing_page(item->uri);
        }
        // The open flag means nothing on an item without kids, so it is cleared to keep
        // comparisons independent of it.
        if (!item->down) seen.open = false;
        out.push_back(seen);
        walk_outline(v, item->down, level + 1, out);
    }
}

// Owns what a MuPDF call handed out, so an exception cannot leak it.
template <class T, void (*drop)(fz_context*, T*)>
struct held {
    fz_context* ctx;
    T* p = nullptr;
    // Runs with a null p too, when the load failed before assigning it, so the drop function has
    // to accept null.
    ~held() { drop(ctx, p); }
};

void drop_pdf_page(fz_context* ctx, pdf_page* page) {
    // Checked here because the base page is reached through the pointer.
    if (page) fz_drop_page(ctx, &page->super);
}

// Gives fz_free the typed signature that held expects.
void free_text(fz_context* ctx, char* text) { fz_free(ctx, text); }

}  // namespace

std::vector<link_seen> links_of(const fs::path& file) {
    viewer v(file);
    std::vector<link_seen> out;
    int n = 0;
    v.call("cannot count pages", [&] { n = fz_count_pages(v.ctx, v.doc); });
    for (int i = 0; i < n; ++i) {
        held<fz_page, fz_drop_page> page{v.ctx};
        // Declared after the page, so the links are dropped before it.
        held<fz_link, fz_drop_link> links{v.ctx};
        v.call("cannot read links", [&] {
            page.p = fz_load_page(v.ctx, v.doc, i);
            links.p = fz_load_links(v.ctx, page.p);
        });
        // Outside the call step, since landing_page and the vector may throw C++ exceptions.
        for (fz_link* l = links.p; l; l = l->next) {
            link_seen seen{i + 1, static_cast<int>(std::lround(l->rect.x0)), 0, ""};
            if (fz_is_external_link(v.ctx, l->uri))
                seen.uri = l->uri;
            else
                seen.page = v.landing_page(l->uri);
            out.push_back(seen);
        }
    }
    return out;
}

std::vector<outline_seen> outline_of(const fs::path& file) {
    viewer v(file);
    held<fz_outline, fz_drop_outline> outline{v.ctx};
    // A document without an outline gives null, and walk_outline then adds nothing.
    v.call("cannot read the outline", [&] { outline.p = fz_load_outline(v.ctx, v.doc); });
    std::vector<outline_seen> out;
    walk_outline(v, outline.p, 1, out);
    return out;
}

std::vector<field_seen> fields_of(const fs::path& file) {
    viewer v(file);
    std::vector<field_seen> out;
    pdf_document* pdf = pdf_specifics(v.ctx, v.doc);
    if (!pdf) v.failed("not a PDF");
    int n = 0;
    v.call("cannot count pages", [&] { n = pdf_count_pages(v.ctx, pdf); });
    for (int i = 0; i < n; ++i) {
        held<pdf_page, drop_pdf_page> page{v.ctx};
        // Belongs to the page, so it is not freed here and is valid only while page is held.
        pdf_annot* widget = nullptr;
        v.call("cannot read form fields", [&] {
            page.p = pdf_load_page(v.ctx, pdf, i);
            widget = pdf_first_widget(v.ctx, page.p);
        });
        while (widget) {
            // The name is allocated for the caller and freed by held; the value stays MuPDF's own.
            // Both are copied into the result, one entry per widget, so a field with two widgets
            // appears twice.
            held<char, free_text> name{v.ctx};
            const char* value = nullptr;
            v.call("cannot read a form field", [&] {
                pdf_obj* field = pdf_annot_obj(v.ctx, widget);
                name.p = pdf_field_name(v.ctx, field);
                value = pdf_field_value(v.ctx, field);
            });
            out.push_back({i + 1, name.p ? name.p : "", value ? value : ""});
            widget = pdf_next_widget(v.ctx, widget);
        }
    }
    return out;
}

int form_field_count(const fs::path& file) {
    viewer v(file);
    pdf_document* pdf = pdf_specifics(v.ctx, v.doc);
    if (!pdf) v.failed("not a PDF");
    int count = -1;
    v.call("cannot read the form", [&] {
        // A missing step on the path gives null, which is no array, so the count stays -1; an
        // empty array gives 0. Kids of a field are not counted.
        pdf_obj* fields = pdf_dict_getp(v.ctx, pdf_trailer(v.ctx, pdf), "Root/AcroForm/Fields");
        if (pdf_is_array(v.ctx, fields)) count = pdf_array_len(v.ctx, fields);
    });
    return count;
}

std::string page_look(const fs::path& file, int page) {
    viewer v(file);
    held<fz_pixmap, fz_drop_pixmap> pix{v.ctx};
    v.call("cannot render a page", [&] {
        // MuPDF's page numbers start at 0. At half scale a 612 x 792 page becomes 306 x 396
        // pixels, and the final 0 asks for no alpha channel.
        pix.p = fz_new_pixmap_from_page_number(v.ctx, v.doc, page - 1, fz_scale(0.5f, 0.5f), fz_device_rgb(v.ctx), 0);
    });
    // The size goes in front so that images of different shapes differ even where their samples
    // agree.
    std::string look = std::to_string(pix.p->w) + "x" + std::to_string(pix.p->h) + ":";
    look.append(reinterpret_cast<const char*>(pix.p->samples), static_cast<size_t>(pix.p->stride) * pix.p->h);
    return look;
}

}  // namespace fixtures
