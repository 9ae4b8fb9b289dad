#include "merge/sources/nesting_check.h"

#include <array>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "merge/common/nesting.h"
#include "shared/failure.h"
#include "shared/messages.h"

namespace sheaf {

namespace {

using object_set = std::set<QPDFObjGen>;

[[noreturn]] void too_deep(const std::string& path) { fail(message::source_too_deep, path); }

// What a page takes from the nodes above it when it has none of its own:
// QPDF puts these into the page before copying it, so they are copied as
// the page's own values are, and walked with them.
constexpr const char* inheritable[] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};
using inherited = std::array<QPDFObjectHandle, std::size(inheritable)>;

// A page, and the values it inherits.
struct page_found {
    QPDFObjectHandle page;
    std::vector<QPDFObjectHandle> inherits;
};

// The page tree's nodes and its pages, walked without recursion. A node
// reached twice (a loop) is not walked again, as QPDF does not either. A
// page reached twice is found again: QPDF gives it a copy of its own there,
// which inherits from the nodes above that place.
void walk_page_tree(QPDF& source, const std::string& path, object_set& nodes, std::vector<page_found>& pages) {
    struct pending_node {
        QPDFObjectHandle node;
        int depth;
        inherited from_above;
    };
    std::vector<pending_node> pending{{source.getRoot().getKey("/Pages"), 1, {}}};
    while (!pending.empty()) {
        auto [node, depth, from_above] = std::move(pending.back());
        pending.pop_back();
        if (!node.isDictionary()) continue;
        auto kids = node.getKey("/Kids");
        bool again = node.isIndirect() && !nodes.insert(node.getObjGen()).second;
        if (again && kids.isArray()) continue;
        if (!kids.isArray()) {
            page_found found{node, {}};
            for (std::size_t i = 0; i < std::size(inheritable); ++i)
                if (from_above[i].isInitialized() && !node.hasKey(inheritable[i]))
                    found.inherits.push_back(from_above[i]);
            // Met again with nothing to inherit there, it holds nothing new.
            if (!again || !found.inherits.empty()) pages.push_back(std::move(found));
            continue;
        }
        if (depth >= nesting_limit) too_deep(path);
        for (std::size_t i = 0; i < std::size(inheritable); ++i)
            if (node.hasKey(inheritable[i])) from_above[i] = node.getKey(inheritable[i]);
        auto items = kids.getArrayAsVector();
        for (auto it = items.rbegin(); it != items.rend(); ++it) pending.push_back({*it, depth + 1, from_above});
    }
}

// QPDF 11.3 follows the /Next chain of an item's kids without noticing a
// loop, adding a kid each time round until memory runs out. Such a loop is
// cut where it closes, in the source's objects in memory (the file stays as
// it is): the kids up to there remain.
void cut_kid_loop(QPDFObjectHandle item) {
    object_set chain;
    for (auto kid = item.getKey("/First"); kid.isDictionary();) {
        if (kid.isIndirect()) chain.insert(kid.getObjGen());
        auto next = kid.getKey("/Next");
        if (next.isIndirect() && chain.count(next.getObjGen())) {
            kid.removeKey("/Next");
            return;
        }
        kid = next;
    }
}

// The document-level parts the merge copies from this source, copied by the
// same recursion. Parts it takes from the first source only are not walked
// in the others: a later source's document information can be any size.
void walk_document_parts(const source_parts& found, bool first, object_set& seen, const std::string& path) {
    std::vector<QPDFObjectHandle> parts;
    for (auto& part : document_parts_carried) {
        if (part.use != part_use::copied || (!first && part.from == carried_from::first_source)) continue;
        auto value = found[part];
        if (!value.isNull()) parts.push_back(value);
    }
    if (!parts.empty()) check_copy_depth(std::move(parts), seen, path);
}

}  // namespace

void check_nesting(QPDF& source, const source_parts& parts, const std::string& path, bool first) {
    object_set seen;
    std::vector<page_found> pages;
    walk_page_tree(source, path, seen, pages);

    // In the order the merge copies: the pages without their annotations,
    // then the annotations, then the outline's actions.
    for (auto& [page, inherits] : pages) {
        std::vector<QPDFObjectHandle> values = std::move(inherits);
        for (auto& item : page.getDictAsMap())
            if (item.first != "/Annots") values.push_back(std::move(item.second));
        check_copy_depth(std::move(values), seen, path);
    }
    for (auto& found : pages) check_copy_depth({found.page.getKey("/Annots")}, seen, path);

    walk_document_parts(parts, first, seen, path);

    // QPDF's outline reading stops 50 levels down; so does this walk.
    // (Every lookup checks its type first: QPDF counts a lookup in a
    // non-dictionary as a warning, and warnings mark a source as damaged.)
    auto outlines = source.getRoot().getKey("/Outlines");
    if (!outlines.isDictionary()) return;
    std::vector<std::pair<QPDFObjectHandle, int>> items{{outlines.getKey("/First"), 0}};
    object_set outline_items;
    while (!items.empty()) {
        auto [item, level] = items.back();
        items.pop_back();
        if (level > 50 || !item.isDictionary()) continue;
        if (item.isIndirect() && !outline_items.insert(item.getObjGen()).second) continue;
        cut_kid_loop(item);
        check_copy_depth({item.getKey("/A")}, seen, path);
        items.emplace_back(item.getKey("/Next"), level);
        items.emplace_back(item.getKey("/First"), level + 1);
    }
}

}  // namespace sheaf
