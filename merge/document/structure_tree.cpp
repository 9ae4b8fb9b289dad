#include "merge/document/structure_tree.h"

#include <algorithm>
#include <stdexcept>

#include "merge/common/damage.h"
#include "merge/document/part_table.h"

namespace sheaf {

namespace {

const char* const key_names[] = {"/StructParents", "/StructParent"};

// Readers take parent-tree keys as 32-bit integers: every merged key stays
// below this, and /ParentTreeNextKey reaches it at most.
constexpr long long key_end = 2147483647;

// A source whose keys do not fit after those of the sources before merges untagged.
struct keys_out_of_range : std::runtime_error {
    keys_out_of_range() : std::runtime_error("parent tree keys out of range") {}
};

// The dictionary of a merged object by number: a stream's own.
QPDFObjectHandle dictionary_of(QPDF& merged, int id) {
    auto object = merged.getObjectByID(id, 0);
    return object.isStream() ? object.getDict() : object;
}

std::optional<std::string> language_of(const source_parts& parts) {
    auto lang = parts["/Lang"];
    if (lang.isNull()) return std::nullopt;
    return lang.getStringValue();
}

std::vector<QPDFObjectHandle> top_elements(QPDFObjectHandle root) {
    auto kids = root.getKey("/K");
    auto list = kids.isArray() ? kids.getArrayAsVector() : std::vector<QPDFObjectHandle>{kids};
    std::vector<QPDFObjectHandle> tops;
    for (auto& kid : list)
        if (kid.isDictionary()) tops.push_back(kid);
    return tops;
}

bool is_true(QPDFObjectHandle dictionary, const std::string& key) {
    return dictionary.isDictionary() && dictionary.getKey(key).isBool() && dictionary.getKey(key).getBoolValue();
}

}  // namespace

structure_merge::structure_merge(QPDF& merged)
    : merged_(merged), first_unseen_object_(static_cast<int>(merged.getObjectCount()) + 1) {}

void structure_merge::add_source(QPDF& source, const source_parts& parts, std::size_t first_page,
                                 std::size_t page_count) {
    source_language language;
    language.lang = language_of(parts);
    auto source_root = parts["/StructTreeRoot"];
    bool tagged = !source_root.isNull();
    if (tagged) tagged = add_tagged_or_drop(source, parts, first_page, page_count, language);
    if (!tagged) {
        // Left by a tree that is gone: keys into a parent tree that is not there.
        auto& pages = merged_.getAllPages();
        for (std::size_t i = first_page; i < first_page + page_count && i < pages.size(); ++i) {
            QPDFObjectHandle page = pages[i];
            if (page.hasKey("/StructParents")) page.removeKey("/StructParents");
        }
        untagged_objects_.emplace_back(first_unseen_object_, static_cast<int>(merged_.getObjectCount()) + 1);
    }
    languages_.push_back(std::move(language));
    first_unseen_object_ = static_cast<int>(merged_.getObjectCount()) + 1;
}

// A tree QPDF cannot copy leaves the source as if untagged: its pages still merge.
bool structure_merge::add_tagged_or_drop(QPDF& source, const source_parts& parts, std::size_t first_page,
                                         std::size_t page_count, source_language& language) {
    const int entries = nums_.getArrayNItems();
    auto copied = [&] { add_tagged(source, parts, first_page, page_count, language); };
    if (carry_part("/StructTreeRoot", copied).carried) return true;
    while (nums_.getArrayNItems() > entries) nums_.eraseItem(nums_.getArrayNItems() - 1);
    language.tagged = false;
    language.tops.clear();
    return false;
}

void structure_merge::add_tagged(QPDF& source, const source_parts& parts, std::size_t first_page,
                                 std::size_t page_count, source_language& language) {
    auto source_root = parts["/StructTreeRoot"];
    if (!root_.isInitialized())
        root_ = merged_.makeIndirectObject(
            QPDFObjectHandle::newDictionary({{"/Type", QPDFObjectHandle::newName("/StructTreeRoot")}}));
    suspects_ = suspects_ || is_true(parts["/MarkInfo"], "/Suspects");

    // Before the tree is copied: the objects copied so far are this source's pages, annotations and what they use.
    element_fixes fixes;
    long long highest = -1;
    fixes.offset = next_key_;
    shift_keys(highest, fixes.shifted);
    note_annotations(first_page, page_count, fixes);

    if (!source_root.isIndirect()) source_root = source.makeIndirectObject(source_root);
    // QPDF copies each object of a source once: references to the pages and
    // annotations already copied land on those copies.
    auto copy = merged_.copyForeignObject(source_root);
    take_parent_tree(copy.getKey("/ParentTree"), highest);
    // A next key past any the source uses only keeps room for keys to come;
    // one that would not fit is not a reason to lose the tree.
    auto next = copy.getKey("/ParentTreeNextKey");
    if (next.isInteger() && next.getIntValue() > 0 && fits(next.getIntValue() - 1))
        highest = std::max(highest, next.getIntValue() - 1);

    fixes.renames = names_.join(copy.getKey("/RoleMap"), copy.getKey("/ClassMap"), copy.getKey("/IDTree"));
    fixes.old_root = copy.getObjGen();
    fixes.root = root_;
    language.tagged = true;
    language.tops = top_elements(copy);
    fix_elements(language.tops, fixes);
    for (auto& top : language.tops) kids_.appendItem(top);
    next_key_ += std::max(highest + 1, 0LL);
}

// Moves this source's parent-tree keys past the earlier sources': on its
// pages, annotations and form XObjects.
void structure_merge::shift_keys(long long& highest, std::set<QPDFObjGen>& shifted) {
    const int end = static_cast<int>(merged_.getObjectCount());
    for (int id = first_unseen_object_; id <= end; ++id) {
        auto object = merged_.getObjectByID(id, 0);
        auto dictionary = object.isStream() ? object.getDict() : object;
        if (!dictionary.isDictionary()) continue;
        for (const char* key : key_names) {
            auto value = dictionary.getKey(key);
            if (!value.isInteger()) continue;
            long long old_key = value.getIntValue();
            if (!fits(old_key)) throw keys_out_of_range();
            highest = std::max(highest, old_key);
            dictionary.replaceKey(key, QPDFObjectHandle::newInteger(old_key + next_key_));
            shifted.insert(object.getObjGen());
        }
    }
}

// The annotations on the source's merged pages, by their key in the source.
void structure_merge::note_annotations(std::size_t first_page, std::size_t page_count, element_fixes& fixes) {
    auto& pages = merged_.getAllPages();
    for (std::size_t i = first_page; i < first_page + page_count && i < pages.size(); ++i) {
        QPDFObjectHandle page = pages[i];
        auto annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        for (auto& annot : annots.aitems()) {
            auto key = annot.isDictionary() ? annot.getKey("/StructParent") : QPDFObjectHandle();
            if (!key.isInteger() || !annot.isIndirect()) continue;
            fixes.annotations[key.getIntValue() - next_key_] = annot;
            fixes.on_pages.insert(annot.getObjGen());
        }
    }
}

void structure_merge::take_parent_tree(QPDFObjectHandle parent_tree, long long& highest) {
    std::vector<std::pair<long long, QPDFObjectHandle>> entries;
    for_each_tree_entry(parent_tree, "/Nums", [&](QPDFObjectHandle key, QPDFObjectHandle value) {
        if (!key.isInteger()) return;
        if (!fits(key.getIntValue())) throw keys_out_of_range();
        entries.emplace_back(key.getIntValue(), value);
    });
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, value] : entries) {
        nums_.appendItem(QPDFObjectHandle::newInteger(key + next_key_));
        nums_.appendItem(value);
        highest = std::max(highest, key);
    }
}

// Once another source is tagged, an untagged source's leftover keys would
// point into that source's part of the parent tree.
void structure_merge::strip_untagged_keys() {
    for (auto [begin, end] : untagged_objects_)
        for (int id = begin; id < end; ++id) {
            auto dictionary = dictionary_of(merged_, id);
            if (!dictionary.isDictionary()) continue;
            for (const char* key : key_names)
                if (dictionary.hasKey(key)) dictionary.removeKey(key);
        }
}

// One language for the document when the sources agree. Otherwise each
// tagged source's top elements carry its own, and the catalog's is the one
// the untagged sources agree on, if any; a tagged source of unknown language
// then says so (an empty /Lang), rather than taking that one.
void structure_merge::set_languages() {
    auto root = merged_.getRoot();
    bool all_agree = std::all_of(languages_.begin(), languages_.end(),
                                 [&](const source_language& l) { return l.lang == languages_.front().lang; });
    std::optional<std::string> document;
    if (!languages_.empty() && all_agree) {
        document = languages_.front().lang;
    } else {
        std::vector<std::optional<std::string>> untagged;
        for (auto& l : languages_)
            if (!l.tagged) untagged.push_back(l.lang);
        if (!untagged.empty() &&
            std::all_of(untagged.begin(), untagged.end(), [&](const auto& lang) { return lang == untagged.front(); }))
            document = untagged.front();
        for (auto& l : languages_) {
            if (!l.tagged || (!l.lang && !document)) continue;
            for (auto& top : l.tops)
                if (!top.hasKey("/Lang")) top.replaceKey("/Lang", QPDFObjectHandle::newString(l.lang.value_or("")));
        }
    }
    if (document)
        root.replaceKey("/Lang", QPDFObjectHandle::newString(*document));
    else if (root.hasKey("/Lang"))
        root.removeKey("/Lang");
}

bool structure_merge::fits(long long key) const { return key >= 0 && key < key_end - next_key_; }

void structure_merge::finish() {
    set_languages();
    if (!root_.isInitialized()) return;
    strip_untagged_keys();
    // Every tree that was started may have been left out again.
    if (std::none_of(languages_.begin(), languages_.end(), [](const source_language& l) { return l.tagged; })) return;
    root_.replaceKey("/K", kids_);
    root_.replaceKey("/ParentTree", merged_.makeIndirectObject(QPDFObjectHandle::newDictionary({{"/Nums", nums_}})));
    root_.replaceKey("/ParentTreeNextKey", QPDFObjectHandle::newInteger(next_key_));
    names_.write(merged_, root_);
    auto root = merged_.getRoot();
    root.replaceKey("/StructTreeRoot", root_);
    auto mark_info = QPDFObjectHandle::newDictionary({{"/Marked", QPDFObjectHandle::newBool(true)}});
    if (suspects_) mark_info.replaceKey("/Suspects", QPDFObjectHandle::newBool(true));
    root.replaceKey("/MarkInfo", mark_info);
}

}  // namespace sheaf
