#include "support/rich_fixtures.h"

#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace fixtures {

namespace {

// A PDF literal string for ASCII text.
std::string literal(const std::string& text) {
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

std::string destination(const std::vector<int>& page_ids, go how, const std::string& target) {
    switch (how) {
        case go::page:
        case go::action: return "[" + ref(page_ids.at(std::stoi(target) - 1)) + " /XYZ 0 792 0]";
        case go::name_string: return literal(target);
        case go::name_object: return "/" + target;
        default: throw std::logic_error("not a destination");
    }
}

std::string link_target(const std::vector<int>& page_ids, const link& l) {
    switch (l.how) {
        case go::page:
        case go::name_string:
        case go::name_object: return "/Dest " + destination(page_ids, l.how, l.target);
        case go::action: return "/A << /S /GoTo /D " + destination(page_ids, l.how, l.target) + " >>";
        case go::other_file: return "/A << /S /GoToR /F " + literal(l.target) + " /D [0 /Fit] >>";
        case go::web: return "/A << /S /URI /URI " + literal(l.target) + " >>";
    }
    return {};
}

// Items are given flat with levels; the tree is linked up here.
void add_outline(pdf_objects& pdf, const std::vector<int>& page_ids, const std::vector<outline_item>& items,
                 std::string& catalog) {
    if (items.empty()) return;
    std::vector<int> ids;
    for (size_t i = 0; i < items.size(); ++i) ids.push_back(pdf.reserve());
    int root = pdf.reserve();
    const size_t top = items.size();  // the root's slot in `kids`
    std::vector<size_t> owner(items.size());
    std::vector<std::vector<size_t>> kids(items.size() + 1);
    std::vector<size_t> open_path;
    for (size_t i = 0; i < items.size(); ++i) {
        while (open_path.size() >= static_cast<size_t>(items[i].level)) open_path.pop_back();
        owner[i] = open_path.empty() ? top : open_path.back();
        kids[owner[i]].push_back(i);
        open_path.push_back(i);
    }
    // What each item shows when open: its kids and the open kids' items.
    std::vector<int> shown(items.size(), 0);
    for (size_t i = items.size(); i-- > 0;)
        for (size_t k : kids[i]) shown[i] += 1 + (items[k].open ? shown[k] : 0);
    auto links = [&](std::string& body, const std::vector<size_t>& list) {
        if (list.empty()) return;
        body += " /First " + ref(ids[list.front()]) + " /Last " + ref(ids[list.back()]);
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        std::string body = "<< /Title " + literal(item.title) + " /Parent " + ref(owner[i] == top ? root : ids[owner[i]]);
        const auto& siblings = kids[owner[i]];
        for (size_t s = 0; s < siblings.size(); ++s) {
            if (siblings[s] != i) continue;
            if (s > 0) body += " /Prev " + ref(ids[siblings[s - 1]]);
            if (s + 1 < siblings.size()) body += " /Next " + ref(ids[siblings[s + 1]]);
        }
        links(body, kids[i]);
        if (!kids[i].empty()) body += " /Count " + std::to_string(item.open ? shown[i] : -shown[i]);
        if (!item.target.empty()) {
            if (item.how == go::web)
                body += " /A << /S /URI /URI " + literal(item.target) + " >>";
            else
                body += " /Dest " + destination(page_ids, item.how, item.target);
        }
        pdf.set(ids[i], body + " >>");
    }
    std::string root_body = "<< /Type /Outlines";
    links(root_body, kids[top]);
    int top_shown = 0;
    for (size_t k : kids[top]) top_shown += 1 + (items[k].open ? shown[k] : 0);
    pdf.set(root, root_body + " /Count " + std::to_string(top_shown) + " >>");
    catalog += " /Outlines " + ref(root);
}

}  // namespace

void make_rich_pdf(const fs::path& file, const rich_source& source) {
    pdf_objects pdf;
    int catalog_id = pdf.reserve();
    int pages_id = pdf.reserve();
    int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string resources = "<< /Font << /F1 " + ref(font) + " >> >>";
    std::string media_box = source.inherited ? "[0 0 400 300]" : "[0 0 612 792]";

    std::vector<int> page_ids;
    for (int i = 0; i < source.pages; ++i) page_ids.push_back(pdf.reserve());

    std::vector<std::vector<int>> annots(source.pages);
    std::map<int, int> links_on_page;
    for (const auto& l : source.links) {
        int k = links_on_page[l.page]++;
        std::string rect = "[" + std::to_string(50 + 100 * k) + " 100 " + std::to_string(130 + 100 * k) + " 130]";
        annots.at(l.page - 1).push_back(pdf.add("<< /Type /Annot /Subtype /Link /Rect " + rect +
                                                " /Border [0 0 0] " + link_target(page_ids, l) + " >>"));
    }

    std::string catalog = "<< /Type /Catalog /Pages " + ref(pages_id);
    std::string fields;
    int field_font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    if (!source.field_value.empty()) {
        int look = pdf.add(stream("/Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /Helv " +
                                                ref(field_font) + " >> >>",
                                            "/Tx BMC BT /Helv 12 Tf 2 10 Td " + literal(source.field_value) + " Tj ET EMC"));
        int field = pdf.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V " + literal(source.field_value) +
                            " /Rect [300 600 500 630] /F 4 /P " + ref(page_ids[0]) + " /DA (/Helv 12 Tf 0 g) /AP << /N " +
                            ref(look) + " >> >>");
        annots[0].push_back(field);
        fields += ref(field) + " ";
    }

    if (!source.spread_value.empty()) {
        // One field, one widget per page: a single value shown everywhere.
        int field = pdf.reserve();
        std::string kids;
        for (int i = 0; i < source.pages; ++i) {
            int widget = pdf.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(field) +
                                 " /Rect [300 500 500 530] /F 4 /P " + ref(page_ids[i]) + " >>");
            annots[i].push_back(widget);
            kids += ref(widget) + " ";
        }
        pdf.set(field, "<< /FT /Tx /T (spread) /V " + literal(source.spread_value) + " /Kids [" + kids + "] >>");
        fields += ref(field) + " ";
    }
    if (!fields.empty())
        catalog += " /AcroForm << /Fields [" + fields + "] /DR << /Font << /Helv " + ref(field_font) +
                   " >> >> /DA (/Helv 0 Tf 0 g) >>";

    std::string tree, dict;
    for (const auto& n : source.names) {
        std::string dest = "[" + ref(page_ids.at(n.page - 1)) + " /Fit]";
        if (n.in_name_tree)
            tree += literal(n.name) + " " + dest + " ";
        else
            dict += "/" + n.name + " << /D " + dest + " >> ";
    }
    if (!tree.empty()) catalog += " /Names << /Dests " + ref(pdf.add("<< /Names [" + tree + "] >>")) + " >>";
    if (!dict.empty()) catalog += " /Dests " + ref(pdf.add("<< " + dict + ">>"));
    if (!source.page_labels.empty()) catalog += " /PageLabels << /Nums [" + source.page_labels + "] >>";
    add_outline(pdf, page_ids, source.outline, catalog);
    pdf.set(catalog_id, catalog + " >>");

    for (int i = 0; i < source.pages; ++i) {
        std::string text = source.label + " p" + std::to_string(i + 1);
        int content = pdf.add(stream("", "BT /F1 24 Tf 30 150 Td " + literal(text) + " Tj ET"));
        std::string page = "<< /Type /Page /Parent " + ref(pages_id) + " /Contents " + ref(content);
        if (!source.inherited) page += " /MediaBox " + media_box + " /Resources " + resources;
        if (!annots[i].empty()) {
            page += " /Annots [";
            for (int a : annots[i]) page += ref(a) + " ";
            page += "]";
        }
        pdf.set(page_ids[i], page + " >>");
    }
    std::string kids;
    for (int id : page_ids) kids += ref(id) + " ";
    std::string pages = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(source.pages);
    if (source.inherited) pages += " /MediaBox " + media_box + " /Rotate 90 /Resources " + resources;
    pdf.set(pages_id, pages + " >>");

    pdf.save(file, source.damaged);
}

}  // namespace fixtures
