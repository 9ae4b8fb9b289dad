#include "merge/document/optional_content.h"

#include <set>

#include "merge/common/foreign_copy.h"
#include "merge/document/part_table.h"

namespace sheaf {

namespace {

// Alternate configurations are a short menu in a viewer; each one is as long
// as the merged layers. Past this many, the rest are left out, so that a
// file with thousands cannot make the merge quadratic.
constexpr std::size_t alternate_limit = 64;

void append_all(QPDFObjectHandle to, QPDFObjectHandle items) {
    if (!items.isArray()) return;
    for (auto& item : items.getArrayAsVector()) to.appendItem(item);
}

// The copy of the array at `key` of `config`, or an empty array.
QPDFObjectHandle copied_array(QPDF& merged, QPDF& source, QPDFObjectHandle config, const char* key) {
    auto list = config.getKey(key);
    return list.isArray() ? foreign_copy(merged, source, list) : QPDFObjectHandle::newArray();
}

std::set<QPDFObjGen> objects_in(QPDFObjectHandle list) {
    std::set<QPDFObjGen> out;
    for (auto& item : list.getArrayAsVector())
        if (item.isIndirect()) out.insert(item.getObjGen());
    return out;
}

// A configuration whose base state is OFF turns off every group it does not
// list as ON; in the merged document the base state is ON, so those groups
// are listed as OFF. (An ON or Unchanged base leaves the rest on.)
QPDFObjectHandle off_groups(QPDFObjectHandle config, QPDFObjectHandle groups, QPDFObjectHandle on,
                            QPDFObjectHandle off) {
    if (!config.getKey("/BaseState").isNameAndEquals("/OFF")) return off;
    auto result = QPDFObjectHandle::newArray();
    auto stays_on = objects_in(on);
    for (auto& group : groups.getArrayAsVector())
        if (group.isIndirect() && !stays_on.count(group.getObjGen())) result.appendItem(group);
    return result;
}

// `config`'s lists for the source's `groups`, as merged_layers::keys orders them.
merged_layers::lists lists_of(QPDF& merged, QPDF& source, QPDFObjectHandle config, QPDFObjectHandle groups) {
    auto on = copied_array(merged, source, config, "/ON");
    auto off = off_groups(config, groups, on, copied_array(merged, source, config, "/OFF"));
    // Without an /Order a viewer may list none of the source's layers.
    auto order = config.getKey("/Order").isArray() ? copied_array(merged, source, config, "/Order") : groups;
    return {on,
            off,
            order,
            copied_array(merged, source, config, "/RBGroups"),
            copied_array(merged, source, config, "/AS"),
            copied_array(merged, source, config, "/Locked")};
}

// The lists of every source joined, source `own` taking `own_lists` instead of its default.
void put_lists(QPDFObjectHandle config, const std::vector<merged_layers::lists>& defaults, std::size_t own,
               const merged_layers::lists* own_lists) {
    for (std::size_t k = 0; k < std::size(merged_layers::keys); ++k) {
        auto joined = QPDFObjectHandle::newArray();
        for (std::size_t s = 0; s < defaults.size(); ++s)
            append_all(joined, (s == own && own_lists ? *own_lists : defaults[s])[k]);
        if (joined.getArrayNItems() > 0) config.replaceKey(merged_layers::keys[k], joined);
    }
}

}  // namespace

void merged_layers::agreed::add(QPDF& merged, QPDF& source, QPDFObjectHandle config, const char* key,
                                const char* fallback) {
    auto given = config.getKey(key);
    std::string seen = given.isNull() ? fallback : given.unparseResolved();
    if (text.empty()) {  // the first source with layers
        text = seen;
        if (!given.isNull()) value = foreign_copy(merged, source, given);
        return;
    }
    alike = alike && seen == text;
}

void merged_layers::add(QPDF& merged, QPDF& source, const source_parts& parts) {
    auto properties = parts["/OCProperties"];
    if (properties.isNull()) return;
    auto groups = copied_array(merged, source, properties, "/OCGs");
    auto config = properties.getKey("/D");
    if (!config.isDictionary()) config = QPDFObjectHandle::newDictionary();
    append_all(groups_, groups);
    defaults_.push_back(lists_of(merged, source, config, groups));
    list_mode_.add(merged, source, config, "/ListMode", "/AllPages");
    intent_.add(merged, source, config, "/Intent", "/View");

    auto alternates = properties.getKey("/Configs");
    if (!alternates.isArray()) return;
    for (auto& other : alternates.getArrayAsVector()) {
        if (!other.isDictionary() || alternates_.size() >= alternate_limit) continue;
        auto entries = QPDFObjectHandle::newDictionary();
        for (const char* key : {"/Name", "/Creator", "/Intent", "/ListMode"})
            if (other.hasKey(key)) entries.replaceKey(key, foreign_copy(merged, source, other.getKey(key)));
        alternates_.push_back({defaults_.size() - 1, entries, lists_of(merged, source, other, groups)});
    }
}

void merged_layers::finish(QPDF& merged) {
    if (defaults_.empty()) return;
    auto config = QPDFObjectHandle::newDictionary();
    put_lists(config, defaults_, 0, nullptr);
    if (list_mode_.alike && list_mode_.value.isInitialized()) config.replaceKey("/ListMode", list_mode_.value);
    if (intent_.alike && intent_.value.isInitialized()) config.replaceKey("/Intent", intent_.value);
    auto properties = QPDFObjectHandle::newDictionary();
    properties.replaceKey("/OCGs", groups_);
    properties.replaceKey("/D", config);
    // Chosen in a viewer, a source's alternate configuration sets that
    // source's layers; the other sources' layers stay as they show by default.
    if (!alternates_.empty()) {
        auto configs = QPDFObjectHandle::newArray();
        for (auto& other : alternates_) {
            auto copy = other.entries.shallowCopy();
            put_lists(copy, defaults_, other.source, &other.own);
            configs.appendItem(copy);
        }
        properties.replaceKey("/Configs", configs);
    }
    merged.getRoot().replaceKey("/OCProperties", merged.makeIndirectObject(properties));
}

}  // namespace sheaf
