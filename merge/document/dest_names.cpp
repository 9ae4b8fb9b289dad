#include "merge/document/dest_names.h"

#include <unordered_set>

#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include "merge/common/damage.h"
#include "merge/common/entry.h"
#include "merge/common/fresh_names.h"

namespace sheaf {

namespace {

// A number, name or boolean of a destination (the view and its coordinates).
QPDFObjectHandle plain_value(QPDFObjectHandle value) {
    if (value.isInteger()) return QPDFObjectHandle::newInteger(value.getIntValue());
    if (value.isReal()) return QPDFObjectHandle::newReal(value.getRealValue());
    if (value.isName()) return QPDFObjectHandle::newName(value.getName());
    if (value.isBool()) return QPDFObjectHandle::newBool(value.getBoolValue());
    return QPDFObjectHandle::newNull();
}

// `text` + "+n", in the text's own encoding: a name tree key may be UTF-16BE.
std::string with_suffix(const std::string& text, long long n) {
    std::string suffix = "+";
    suffix += std::to_string(n);
    if (text.rfind("\xfe\xff", 0) != 0) return text + suffix;
    std::string wide = text;
    for (char c : suffix) wide.append({'\0', c});
    return wide;
}

// Where each of `source`'s names leads, as its source wrote it: a
// destination array, or a dictionary holding one in /D. The name tree comes
// first, then the catalog's /Dests; a name given twice keeps its first.
std::vector<std::pair<std::string, QPDFObjectHandle>> names_of(QPDF& source) {
    std::vector<std::pair<std::string, QPDFObjectHandle>> found;
    std::unordered_set<std::string> seen;
    auto root = source.getRoot();
    auto names = entry(root, "/Names");
    if (names.isDictionary() && names.getKey("/Dests").isDictionary()) {
        // A damaged tree gives what could be read of it.
        carry_part("/Dests", [&] {
            QPDFNameTreeObjectHelper tree(names.getKey("/Dests"), source);
            for (auto& [key, dest] : tree)
                if (seen.insert(key).second) found.emplace_back(key, dest);
        });
    }
    auto dests = entry(root, "/Dests");
    if (dests.isDictionary())
        for (auto& [key, dest] : dests.getDictAsMap())
            if (seen.insert(key.substr(1)).second) found.emplace_back(key.substr(1), dest);
    return found;
}

// Limits of a name tree node: its first and last key.
void set_limits(QPDFObjectHandle node, const std::string& first, const std::string& last) {
    node.replaceKey("/Limits", QPDFObjectHandle::newArray(
                                   {QPDFObjectHandle::newString(first), QPDFObjectHandle::newString(last)}));
}

}  // namespace

std::string merged_dest_names::free_name(const std::string& name) {
    if (!names_.count(name)) return name;
    // Each name counts on from where its last clash stopped: a thousand
    // sources that all define "page.1" take a thousand steps, not a million.
    for (long long n = numbers_.first(name, 1);; ++n) {
        std::string candidate = with_suffix(name, n);
        if (names_.count(candidate)) continue;
        numbers_.gave(name, n);
        return candidate;
    }
}

void merged_dest_names::add(QPDF& source, const std::vector<QPDFObjectHandle>& copies) {
    auto found = names_of(source);
    if (found.empty()) return;
    const auto& pages = source.getAllPages();
    if (pages.size() != copies.size()) return;
    std::map<QPDFObjGen, std::size_t> page_index;
    for (std::size_t i = 0; i < pages.size(); ++i) page_index.emplace(pages[i].getObjGen(), i);
    for (auto& [name, given] : found) {
        auto dest = given.isDictionary() ? given.getKey("/D") : given;
        if (!dest.isArray() || dest.getArrayNItems() == 0) continue;
        auto page = dest.getArrayItem(0);
        auto at = page.isIndirect() ? page_index.find(page.getObjGen()) : page_index.end();
        if (at == page_index.end()) continue;  // a name for no page of its own: it leads nowhere
        auto copy = QPDFObjectHandle::newArray({copies[at->second]});
        for (int i = 1; i < dest.getArrayNItems(); ++i) copy.appendItem(plain_value(dest.getArrayItem(i)));
        names_.emplace(free_name(name), copy);
    }
}

void merged_dest_names::finish(QPDF& merged) {
    if (names_.empty()) return;
    auto root = merged.getRoot();
    auto names = root.getKey("/Names");
    if (!names.isDictionary()) {
        names = QPDFObjectHandle::newDictionary();
        root.replaceKey("/Names", names);
    }
    names.replaceKey("/Dests", balanced_name_tree(merged, names_));
}

QPDFObjectHandle balanced_name_tree(QPDF& merged, const std::map<std::string, QPDFObjectHandle>& entries,
                                    std::size_t fanout) {
    struct node {
        QPDFObjectHandle object;
        std::string first, last;
    };
    std::vector<node> level;
    for (auto it = entries.begin(); it != entries.end();) {
        auto list = QPDFObjectHandle::newArray();
        node leaf{QPDFObjectHandle::newDictionary(), it->first, it->first};
        for (std::size_t n = 0; n < fanout && it != entries.end(); ++n, ++it) {
            list.appendItem(QPDFObjectHandle::newString(it->first));
            list.appendItem(it->second);
            leaf.last = it->first;
        }
        leaf.object.replaceKey("/Names", list);
        level.push_back(leaf);
    }
    if (level.size() == 1) return merged.makeIndirectObject(level[0].object);
    // Levels of at most `fanout` kids each, until one node holds them all:
    // every leaf at the same depth, log(n) deep.
    while (level.size() > 1) {
        std::vector<node> parents;
        for (std::size_t i = 0; i < level.size(); i += fanout) {
            node parent{QPDFObjectHandle::newDictionary(), level[i].first, level[i].first};
            auto kids = QPDFObjectHandle::newArray();
            for (std::size_t k = i; k < level.size() && k < i + fanout; ++k) {
                set_limits(level[k].object, level[k].first, level[k].last);
                kids.appendItem(merged.makeIndirectObject(level[k].object));
                parent.last = level[k].last;
            }
            parent.object.replaceKey("/Kids", kids);
            parents.push_back(parent);
        }
        level = std::move(parents);
    }
    return merged.makeIndirectObject(level[0].object);  // the root: kids, no limits
}

}  // namespace sheaf
