#include "bookmarks/outline_append.h"

// Runs under fz_try: MuPDF and plain C only (see mupdf_call.h).

namespace sheaf::bookmarks {

namespace {

// The real last top-level item: followed along /Next, since /Last may be stale.
pdf_obj* last_top_item(fz_context* ctx, pdf_obj* outlines) {
    pdf_obj* item = pdf_dict_get(ctx, outlines, PDF_NAME(First));
    if (!pdf_is_dict(ctx, item)) return nullptr;
    pdf_obj* last = item;
    while (pdf_is_dict(ctx, item)) {
        if (pdf_mark_obj(ctx, item)) break;  // a loop in /Next: stop where it closes
        last = item;
        item = pdf_dict_get(ctx, item, PDF_NAME(Next));
    }
    for (pdf_obj* it = pdf_dict_get(ctx, outlines, PDF_NAME(First)); pdf_is_dict(ctx, it) && pdf_obj_marked(ctx, it);
         it = pdf_dict_get(ctx, it, PDF_NAME(Next)))
        pdf_unmark_obj(ctx, it);
    return last;
}

pdf_obj* destination(fz_context* ctx, pdf_document* doc, const page_target& target) {
    pdf_obj* dest = pdf_new_array(ctx, doc, 5);
    fz_try(ctx) {
        pdf_array_push_drop(ctx, dest, pdf_new_indirect(ctx, doc, target.num, target.gen));
        pdf_array_push(ctx, dest, PDF_NAME(XYZ));
        pdf_array_push_real(ctx, dest, target.left);
        pdf_array_push_real(ctx, dest, target.top);
        pdf_array_push(ctx, dest, PDF_NULL);  // keep the reader's zoom
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, dest);
        fz_rethrow(ctx);
    }
    return dest;
}

// The outline root, made when the document has none. It has to be an object
// of its own: the new items name it as their parent.
pdf_obj* outline_root(fz_context* ctx, pdf_document* doc) {
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    if (!pdf_is_dict(ctx, root)) fz_throw(ctx, FZ_ERROR_GENERIC, "document has no catalog");
    if (!pdf_is_dict(ctx, pdf_dict_get(ctx, root, PDF_NAME(Outlines)))) {
        pdf_obj* made = pdf_add_new_dict(ctx, doc, 4);
        fz_try(ctx) {
            pdf_dict_put(ctx, made, PDF_NAME(Type), PDF_NAME(Outlines));
            pdf_dict_put(ctx, root, PDF_NAME(Outlines), made);
        }
        fz_always(ctx) { pdf_drop_obj(ctx, made); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    }
    pdf_obj* outlines = pdf_dict_get(ctx, root, PDF_NAME(Outlines));
    if (!pdf_is_indirect(ctx, outlines)) fz_throw(ctx, FZ_ERROR_GENERIC, "outline root is not an object of its own");
    return outlines;
}

// The top-level items there are, up to and including `last`.
int count_top_items(fz_context* ctx, pdf_obj* outlines, pdf_obj* last) {
    int listed = 0;
    for (pdf_obj* it = pdf_dict_get(ctx, outlines, PDF_NAME(First)); it && it != last && listed < (1 << 30);
         it = pdf_dict_get(ctx, it, PDF_NAME(Next)))
        ++listed;
    return last ? listed + 1 : listed;
}

// Chains the new items after `old_last` (or as the first ones) and makes the
// last of them the root's /Last.
void link_new_items(fz_context* ctx, pdf_document* doc, pdf_obj* outlines, pdf_obj* old_last, const outline_item* items,
                    int count) {
    pdf_obj* first_new = nullptr;
    pdf_obj* previous = nullptr;
    fz_var(first_new);
    fz_var(previous);
    fz_try(ctx) {
        for (int i = 0; i < count; ++i) {
            pdf_obj* item = pdf_add_new_dict(ctx, doc, 5);
            pdf_dict_put_text_string(ctx, item, PDF_NAME(Title), items[i].title);
            pdf_dict_put(ctx, item, PDF_NAME(Parent), outlines);
            if (items[i].target.num > 0)
                pdf_dict_put_drop(ctx, item, PDF_NAME(Dest), destination(ctx, doc, items[i].target));
            if (previous) {
                pdf_dict_put(ctx, item, PDF_NAME(Prev), previous);
                pdf_dict_put(ctx, previous, PDF_NAME(Next), item);
                pdf_drop_obj(ctx, previous);
            } else if (old_last) {
                pdf_dict_put(ctx, item, PDF_NAME(Prev), old_last);
                pdf_dict_put(ctx, old_last, PDF_NAME(Next), item);
            }
            if (!first_new) first_new = pdf_keep_obj(ctx, item);
            previous = item;
        }
        if (!old_last) pdf_dict_put(ctx, outlines, PDF_NAME(First), first_new);
        pdf_dict_put(ctx, outlines, PDF_NAME(Last), previous);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, previous);
        pdf_drop_obj(ctx, first_new);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace

void append_outline_items(fz_context* ctx, pdf_document* doc, const outline_item* items, int count) {
    if (count == 0) return;
    pdf_obj* outlines = outline_root(ctx, doc);
    pdf_obj* old_last = last_top_item(ctx, outlines);
    int listed = count_top_items(ctx, outlines, old_last);
    link_new_items(ctx, doc, outlines, old_last, items, count);

    // /Count on the outline root: the items a reader lists when it opens.
    pdf_obj* old_count = pdf_dict_get(ctx, outlines, PDF_NAME(Count));
    int shown = pdf_is_int(ctx, old_count) ? pdf_to_int(ctx, old_count) : listed;
    pdf_dict_put_int(ctx, outlines, PDF_NAME(Count), (shown < 0 ? -shown : shown) + count);

    // The bookmarks are what this file is for: a reader opens it with them shown.
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_dict_put(ctx, root, PDF_NAME(PageMode), PDF_NAME(UseOutlines));
}

}  // namespace sheaf::bookmarks
