#include "bookmarks/page_targets.h"

// Runs under fz_try: MuPDF and plain C only (see mupdf_call.h).

namespace sheaf::bookmarks {

namespace {

struct page_walk {
    const int* wanted;
    int count;
    int next = 0;      // first wanted page not yet found
    int pages = 0;     // leaves seen so far
    int last_num = 0;  // the latest leaf
    int last_gen = 0;
    page_target* found;
};

// Walks the page tree in page order. Page objects are only referred to, never
// copied: a bookmark's destination must name the page by its object number.
void walk_pages(fz_context* ctx, pdf_obj* node, page_walk* walk, int depth) {
    if (depth > 100) fz_throw(ctx, FZ_ERROR_GENERIC, "page tree too deep");
    if (pdf_mark_obj(ctx, node)) fz_throw(ctx, FZ_ERROR_GENERIC, "page tree has a cycle");
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        if (pdf_is_array(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Kids)))) {
            walk_pages(ctx, kid, walk, depth + 1);
            continue;
        }
        ++walk->pages;
        walk->last_num = pdf_is_indirect(ctx, kid) ? pdf_to_num(ctx, kid) : 0;
        walk->last_gen = pdf_is_indirect(ctx, kid) ? pdf_to_gen(ctx, kid) : 0;
        while (walk->next < walk->count && walk->wanted[walk->next] <= walk->pages) {
            walk->found[walk->next].num = walk->last_num;
            walk->found[walk->next].gen = walk->last_gen;
            ++walk->next;
        }
    }
    pdf_unmark_obj(ctx, node);
}

// The visible top-left corner of the page `target` names.
void place(fz_context* ctx, pdf_document* doc, page_target* target) {
    pdf_obj* page = pdf_load_object(ctx, doc, target->num);
    fz_try(ctx) {
        auto box_of = [&](pdf_obj* array) {
            fz_rect r = pdf_to_rect(ctx, array);
            return page_box{r.x0, r.y0, r.x1, r.y1};
        };
        page_box media{0, 0, 612, 792};
        pdf_obj* media_box = pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox));
        if (pdf_is_array(ctx, media_box)) media = box_of(media_box);
        pdf_obj* crop_box = pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox));
        page_box crop = box_of(crop_box);
        int rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate)));
        set_visible_corner(*target, media, pdf_is_array(ctx, crop_box) ? &crop : nullptr, rotate);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, page); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// A page tree whose root counts as many pages as it has kids is one flat
// list (the merge pass writes it so): the wanted kids are looked up directly,
// without reading every page. False, with nothing decided, when a looked-up
// kid turns out to be a node after all.
bool find_in_flat_tree(fz_context* ctx, pdf_obj* tree, const int* wanted, int count, page_target* found) {
    pdf_obj* kids = pdf_dict_get(ctx, tree, PDF_NAME(Kids));
    int n = pdf_array_len(ctx, kids);
    if (n == 0 || pdf_to_int(ctx, pdf_dict_get(ctx, tree, PDF_NAME(Count))) != n) return false;
    for (int i = 0; i < count; ++i) {
        int page = wanted[i] < 1 ? 1 : wanted[i] > n ? n : wanted[i];  // past the end: the last page
        pdf_obj* kid = pdf_array_get(ctx, kids, page - 1);
        if (pdf_is_array(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Kids)))) return false;
        found[i].num = pdf_is_indirect(ctx, kid) ? pdf_to_num(ctx, kid) : 0;
        found[i].gen = pdf_is_indirect(ctx, kid) ? pdf_to_gen(ctx, kid) : 0;
    }
    return true;
}

// Any other tree is walked in page order.
bool find_by_walking(fz_context* ctx, pdf_obj* tree, const int* wanted, int count, page_target* found) {
    page_walk walk{.wanted = wanted, .count = count, .found = found};
    walk_pages(ctx, tree, &walk, 0);
    if (walk.pages == 0) return false;
    // Pages past the end: the trailing sources had none of their own.
    for (int i = walk.next; i < count; ++i) {
        found[i].num = walk.last_num;
        found[i].gen = walk.last_gen;
    }
    return true;
}

}  // namespace

void find_page_targets(fz_context* ctx, pdf_document* doc, const int* wanted, int count, page_target* found) {
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* tree = pdf_dict_get(ctx, root, PDF_NAME(Pages));
    if (!find_in_flat_tree(ctx, tree, wanted, count, found) && !find_by_walking(ctx, tree, wanted, count, found))
        return;  // no pages at all
    for (int i = 0; i < count; ++i) {
        if (found[i].num == 0) continue;
        if (i > 0 && found[i].num == found[i - 1].num) {
            found[i] = found[i - 1];
            continue;
        }
        place(ctx, doc, &found[i]);
    }
}

}  // namespace sheaf::bookmarks
