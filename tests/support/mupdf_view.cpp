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
            fz_register_document_handlers(ctx);
            doc = fz_open_document(ctx, file.c_str());
        }
        fz_catch(ctx) { failed = true; }
        if (failed) {
            fz_drop_context(ctx);
            throw std::runtime_error("MuPDF cannot open " + file.string());
        }
    }
    ~viewer() {
        fz_drop_document(ctx, doc);
        fz_drop_context(ctx);
    }
    viewer(const viewer&) = delete;
    viewer& operator=(const viewer&) = delete;

    [[noreturn]] void failed(const char* what) const { throw std::runtime_error(std::string("MuPDF: ") + what); }

    // The 1-based page a document-internal link lands on, 0 if none.
    int landing_page(const char* uri) const {
        fz_location loc = fz_resolve_link(ctx, doc, uri, nullptr, nullptr);
        if (loc.page < 0) return 0;
        return fz_page_number_from_location(ctx, doc, loc) + 1;
    }
};

void walk_outline(const viewer& v, fz_outline* item, int level, std::vector<outline_seen>& out) {
    for (; item; item = item->next) {
        outline_seen seen{level, item->title ? item->title : "", 0, "", item->is_open != 0};
        if (item->uri) {
            if (fz_is_external_link(v.ctx, item->uri))
                seen.uri = item->uri;
            else
                seen.page = v.landing_page(item->uri);
        }
        if (!item->down) seen.open = false;
        out.push_back(seen);
        walk_outline(v, item->down, level + 1, out);
    }
}

}  // namespace

std::vector<link_seen> links_of(const fs::path& file) {
    viewer v(file);
    std::vector<link_seen> out;
    fz_page* page = nullptr;
    fz_link* links = nullptr;
    bool failed = false;
    fz_var(page);
    fz_var(links);
    fz_try(v.ctx) {
        int n = fz_count_pages(v.ctx, v.doc);
        for (int i = 0; i < n; ++i) {
            page = fz_load_page(v.ctx, v.doc, i);
            links = fz_load_links(v.ctx, page);
            for (fz_link* l = links; l; l = l->next) {
                link_seen seen{i + 1, static_cast<int>(std::lround(l->rect.x0)), 0, ""};
                if (fz_is_external_link(v.ctx, l->uri))
                    seen.uri = l->uri;
                else
                    seen.page = v.landing_page(l->uri);
                out.push_back(seen);
            }
            fz_drop_link(v.ctx, links);
            links = nullptr;
            fz_drop_page(v.ctx, page);
            page = nullptr;
        }
    }
    fz_always(v.ctx) {
        fz_drop_link(v.ctx, links);
        fz_drop_page(v.ctx, page);
    }
    fz_catch(v.ctx) { failed = true; }
    if (failed) v.failed("cannot read links");
    return out;
}

std::vector<outline_seen> outline_of(const fs::path& file) {
    viewer v(file);
    std::vector<outline_seen> out;
    fz_outline* outline = nullptr;
    bool failed = false;
    fz_var(outline);
    fz_try(v.ctx) {
        outline = fz_load_outline(v.ctx, v.doc);
        walk_outline(v, outline, 1, out);
    }
    fz_always(v.ctx) { fz_drop_outline(v.ctx, outline); }
    fz_catch(v.ctx) { failed = true; }
    if (failed) v.failed("cannot read the outline");
    return out;
}

std::vector<field_seen> fields_of(const fs::path& file) {
    viewer v(file);
    std::vector<field_seen> out;
    pdf_document* pdf = pdf_specifics(v.ctx, v.doc);
    if (!pdf) v.failed("not a PDF");
    pdf_page* page = nullptr;
    char* name = nullptr;
    bool failed = false;
    fz_var(page);
    fz_var(name);
    fz_try(v.ctx) {
        int n = pdf_count_pages(v.ctx, pdf);
        for (int i = 0; i < n; ++i) {
            page = pdf_load_page(v.ctx, pdf, i);
            for (pdf_annot* w = pdf_first_widget(v.ctx, page); w; w = pdf_next_widget(v.ctx, w)) {
                pdf_obj* field = pdf_annot_obj(v.ctx, w);
                name = pdf_field_name(v.ctx, field);
                const char* value = pdf_field_value(v.ctx, field);
                out.push_back({i + 1, name ? name : "", value ? value : ""});
                fz_free(v.ctx, name);
                name = nullptr;
            }
            fz_drop_page(v.ctx, &page->super);
            page = nullptr;
        }
    }
    fz_always(v.ctx) {
        fz_free(v.ctx, name);
        if (page) fz_drop_page(v.ctx, &page->super);
    }
    fz_catch(v.ctx) { failed = true; }
    if (failed) v.failed("cannot read form fields");
    return out;
}

int form_field_count(const fs::path& file) {
    viewer v(file);
    pdf_document* pdf = pdf_specifics(v.ctx, v.doc);
    if (!pdf) v.failed("not a PDF");
    int count = -1;
    bool failed = false;
    fz_try(v.ctx) {
        pdf_obj* fields = pdf_dict_getp(v.ctx, pdf_trailer(v.ctx, pdf), "Root/AcroForm/Fields");
        if (pdf_is_array(v.ctx, fields)) count = pdf_array_len(v.ctx, fields);
    }
    fz_catch(v.ctx) { failed = true; }
    if (failed) v.failed("cannot read the form");
    return count;
}

std::string page_look(const fs::path& file, int page) {
    viewer v(file);
    std::string look;
    fz_pixmap* pix = nullptr;
    bool failed = false;
    fz_var(pix);
    fz_try(v.ctx) {
        pix = fz_new_pixmap_from_page_number(v.ctx, v.doc, page - 1, fz_scale(0.5f, 0.5f), fz_device_rgb(v.ctx), 0);
        look = std::to_string(pix->w) + "x" + std::to_string(pix->h) + ":";
        look.append(reinterpret_cast<const char*>(pix->samples), static_cast<size_t>(pix->stride) * pix->h);
    }
    fz_always(v.ctx) { fz_drop_pixmap(v.ctx, pix); }
    fz_catch(v.ctx) { failed = true; }
    if (failed) v.failed("cannot render a page");
    return look;
}

}  // namespace fixtures
