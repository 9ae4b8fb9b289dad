/*
 * Builds a PDF from a rich_source around one shared rich_build. The ids of the catalog, the page
 * tree and the pages are reserved first, so that links, form fields, names and outline items can
 * refer to pages whose bodies do not exist yet. The helpers append to the catalog's text and to
 * the annotation list of each page. Those are written out last, so add_pages() has to follow
 * add_links() and add_form(), and the catalog is set after the last helper that adds to it.
 */
#include "support/rich_fixtures.h"

#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace fixtures {

namespace {

// Gives the text that stands for a destination. Page numbers are 1-based: target "3" reads
// page_ids[2], and a number past the last page throws. go::dest_dictionary also adds an object to
// the PDF, whose /D is the array that go::page would give.
std::string destination(pdf_objects& pdf, const std::vector<int>& page_ids, go how, const std::string& target) {
    switch (how) {
        case go::page:
        case go::action: return "[" + ref(page_ids.at(std::stoi(target) - 1)) + " /XYZ 0 792 0]";
        case go::dest_dictionary: return ref(pdf.add("<< /D " + destination(pdf, page_ids, go::page, target) + " >>"));
        case go::name_string: return literal(target);
        case go::name_object: return "/" + target;
        // go::web and go::other_file lead out of the document, so callers must handle them before
        // coming here.
        default: throw std::logic_error("not a destination");
    }
}

// Gives the entry that makes an annotation a link: /Dest for a direct destination, /A for an
// action. go::page and go::action end at the same array and differ only in this wrapping.
std::string link_target(pdf_objects& pdf, const std::vector<int>& page_ids, const link& l) {
    switch (l.how) {
        case go::page:
        case go::name_string:
        case go::name_object:
        case go::dest_dictionary: return "/Dest " + destination(pdf, page_ids, l.how, l.target);
        case go::action: return "/A << /S /GoTo /D " + destination(pdf, page_ids, l.how, l.target) + " >>";
        case go::other_file: return "/A << /S /GoToR /F " + literal(l.target) + " /D [0 /Fit] >>";
        case go::web: return "/A << /S /URI /URI " + literal(l.target) + " >>";
    }
    return {};
}

// The document as it is built: its objects, the pages' object numbers, the
// annotations each page will list, the catalog's entries so far.
struct rich_build {
    pdf_objects pdf;
    std::vector<int> page_ids;
    // Runs parallel to page_ids, slot 0 for page 1, and must be sized before links or widgets are
    // added.
    std::vector<std::vector<int>> annots;
    // An open dictionary: the closing brackets are added only when the catalog is set.
    std::string catalog;
};

// Outline items are given flat with levels. Slot items.size() is the root.
struct outline_tree {
    // The parent's index, or items.size() for a top-level item.
    std::vector<size_t> owner;
    std::vector<std::vector<size_t>> kids;
    std::vector<int> shown;  // what each item shows when open: kids, and open kids' items
};

// Turns flat levels into a tree. open_path holds the chain of items above the current one and is
// cut until it is shorter than the item's level, which must be at least 1. Levels 1, 2, 2, 1 give
// the owners 4, 0, 0, 4, where 4 is the root's slot: the third item pops the second and finds item
// 0, the last one empties the path.
outline_tree link_up(const std::vector<outline_item>& items) {
    const size_t top = items.size();
    outline_tree t{std::vector<size_t>(top), std::vector<std::vector<size_t>>(top + 1), std::vector<int>(top + 1)};
    std::vector<size_t> open_path;
    for (size_t i = 0; i < top; ++i) {
        while (open_path.size() >= static_cast<size_t>(items[i].level)) open_path.pop_back();
        t.owner[i] = open_path.empty() ? top : open_path.back();
        t.kids[t.owner[i]].push_back(i);
        open_path.push_back(i);
    }
    auto count_kids = [&](size_t i) {
        // A closed kid counts as one line and hides its own. For levels 1, 2, 2, 1, item 0 shows
        // 2; the root shows 4 when item 0 is open and 2 when it is closed.
        for (size_t k : t.kids[i]) t.shown[i] += 1 + (items[k].open ? t.shown[k] : 0);
    };
    for (size_t i = top; i-- > 0;) count_kids(i);  // kids come after their owner
    // The root has the highest slot but owns earlier items, so it can only be summed once they all
    // are.
    count_kids(top);
    return t;
}

void add_outline(rich_build& b, const std::vector<outline_item>& items) {
    if (items.empty()) return;
    std::vector<int> ids;  // the items', then the root's
    // All ids are reserved up front, one more than there are items, because /Next, /First and
    // /Parent point at objects whose bodies come later.
    for (size_t i = 0; i <= items.size(); ++i) ids.push_back(b.pdf.reserve());
    const auto t = link_up(items);
    auto first_last = [&](size_t i) {
        const auto& kids = t.kids[i];
        return kids.empty() ? std::string() : " /First " + ref(ids[kids.front()]) + " /Last " + ref(ids[kids.back()]);
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        std::string body = "<< /Title " + literal(item.title) + " /Parent " + ref(ids[t.owner[i]]);
        const auto& siblings = t.kids[t.owner[i]];
        // Finds the item's place among its siblings. The first gets no /Prev and the last no
        // /Next, which is how a reader knows the ends of the chain.
        for (size_t s = 0; s < siblings.size(); ++s) {
            if (siblings[s] != i) continue;
            if (s > 0) body += " /Prev " + ref(ids[siblings[s - 1]]);
            if (s + 1 < siblings.size()) body += " /Next " + ref(ids[siblings[s + 1]]);
        }
        body += first_last(i);
        // The sign carries the state: a closed item with two kids gets -2, the number of lines
        // that opening it would reveal. A leaf has no /Count.
        if (!t.kids[i].empty()) body += " /Count " + std::to_string(item.open ? t.shown[i] : -t.shown[i]);
        if (!item.target.empty()) {
            if (item.how == go::web)
                body += " /A << /S /URI /URI " + literal(item.target) + " >>";
            else
                body += " /Dest " + destination(b.pdf, b.page_ids, item.how, item.target);
        }
        b.pdf.set(ids[i], body + " >>");
    }
    const size_t top = items.size();
    b.pdf.set(ids[top], "<< /Type /Outlines" + first_last(top) + " /Count " + std::to_string(t.shown[top]) + " >>");
    b.catalog += " /Outlines " + ref(ids[top]);
}

void add_links(rich_build& b, const std::vector<link>& links) {
    std::map<int, int> links_on_page;
    for (const auto& l : links) {
        // A page not seen before starts at 0, so its third link has k = 2 and covers x from 250 to
        // 330.
        int k = links_on_page[l.page]++;
        std::string rect = "[" + std::to_string(50 + 100 * k) + " 100 " + std::to_string(130 + 100 * k) + " 130]";
        std::string target = link_target(b.pdf, b.page_ids, l);
        b.annots.at(l.page - 1)
            .push_back(
                b.pdf.add("<< /Type /Annot /Subtype /Link /Rect " + rect + " /Border [0 0 0] " + target + " >>"));
    }
}

void add_form(rich_build& b, const rich_source& source) {
    std::string fields;
    // Added even when the source has no field; only /AcroForm depends on a field having been made.
    int field_font = b.pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    if (!source.field_value.empty()) {
        // The box is 200 by 30 like the widget's /Rect (500 - 300 by 630 - 600), so the text is
        // drawn unscaled. The font name /Helv has to match the one in /DA and /DR.
        int look = b.pdf.add(stream("/Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /Helv " +
                                        ref(field_font) + " >> >>",
                                    "/Tx BMC BT /Helv 12 Tf 2 10 Td " + literal(source.field_value) + " Tj ET EMC"));
        // Field and widget share one dictionary, so the same id goes into the page's annotations
        // and into /Fields.
        int field = b.pdf.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V " + literal(source.field_value) +
                              " /Rect [300 600 500 630] /F 4 /P " + ref(b.page_ids[0]) +
                              " /DA (/Helv 12 Tf 0 g) /AP << /N " + ref(look) + " >> >>");
        b.annots[0].push_back(field);
        fields += ref(field) + " ";
    }
    if (!source.spread_value.empty()) {
        // One field, one widget per page: a single value shown everywhere.
        int field = b.pdf.reserve();
        std::string kids;
        for (int i = 0; i < source.pages; ++i) {
            // Without an /AP, drawing the value is left to the reader.
            int widget = b.pdf.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(field) +
                                   " /Rect [300 500 500 530] /F 4 /P " + ref(b.page_ids[i]) + " >>");
            b.annots[i].push_back(widget);
            kids += ref(widget) + " ";
        }
        b.pdf.set(field, "<< /FT /Tx /T (spread) /V " + literal(source.spread_value) + " /Kids [" + kids + "] >>");
        fields += ref(field) + " ";
    }
    if (!fields.empty())
        b.catalog += " /AcroForm << /Fields [" + fields + "] /DR << /Font << /Helv " + ref(field_font) +
                     " >> >> /DA (/Helv 0 Tf 0 g) >>";
}

// Names in the tree are keyed by strings and those in the dictionary by name objects, matching
// go::name_string and go::name_object. The tree is a single node in the order given, and PDF wants
// its keys sorted, so the caller must list them that way.
void add_names(rich_build& b, const std::vector<named_destination>& names) {
    std::string tree, dict;
    for (const auto& n : names) {
        std::string dest = "[" + ref(b.page_ids.at(n.page - 1)) + " /Fit]";
        if (n.in_name_tree)
            tree += literal(n.name) + " " + dest + " ";
        else
            dict += "/" + n.name + " << /D " + dest + " >> ";
    }
    if (!tree.empty()) b.catalog += " /Names << /Dests " + ref(b.pdf.add("<< /Names [" + tree + "] >>")) + " >>";
    if (!dict.empty()) b.catalog += " /Dests " + ref(b.pdf.add("<< " + dict + ">>"));
}

// The pages with their text and annotations, and the page tree.
void add_pages(rich_build& b, const rich_source& source, int pages_id, int font) {
    std::string resources = "<< /Font << /F1 " + ref(font) + " >> >>";
    std::string media_box = source.inherited ? "[0 0 400 300]" : "[0 0 612 792]";
    for (int i = 0; i < source.pages; ++i) {
        std::string text = source.label + " p" + std::to_string(i + 1);
        int content = b.pdf.add(stream("", "BT /F1 24 Tf 30 150 Td " + literal(text) + " Tj ET"));
        std::string page = "<< /Type /Page /Parent " + ref(pages_id) + " /Contents " + ref(content);
        // Box and resources stand either on each page or once on the page tree, never on both, so
        // an inheriting page has no value of its own to fall back on.
        if (!source.inherited) page += " /MediaBox " + media_box + " /Resources " + resources;
        if (!b.annots[i].empty()) {
            page += " /Annots [";
            for (int a : b.annots[i]) page += ref(a) + " ";
            page += "]";
        }
        b.pdf.set(b.page_ids[i], page + " >>");
    }
    std::string kids;
    for (int id : b.page_ids) kids += ref(id) + " ";
    std::string pages = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(source.pages);
    if (source.inherited) pages += " /MediaBox " + media_box + " /Rotate 90 /Resources " + resources;
    b.pdf.set(pages_id, pages + " >>");
}

}  // namespace

void make_rich_pdf(const fs::path& file, const rich_source& source) {
    rich_build b;
    // Must be the first object: the trailer names 1 0 R as the root.
    int catalog_id = b.pdf.reserve();
    int pages_id = b.pdf.reserve();
    int font = b.pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Before any helper runs, since they all look pages up in page_ids.
    for (int i = 0; i < source.pages; ++i) b.page_ids.push_back(b.pdf.reserve());
    b.annots.resize(source.pages);
    b.catalog = "<< /Type /Catalog /Pages " + ref(pages_id);
    add_links(b, source.links);
    add_form(b, source);
    add_names(b, source.names);
    if (!source.page_labels.empty()) b.catalog += " /PageLabels << /Nums [" + source.page_labels + "] >>";
    add_outline(b, source.outline);
    b.pdf.set(catalog_id, b.catalog + " >>");
    add_pages(b, source, pages_id, font);
    b.pdf.save(file, source.damaged);
}

}  // namespace fixtures
