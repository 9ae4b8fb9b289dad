/*
 * Joins the role maps, class maps and ID trees of several tagged sources, so that a name already
 * used for something else gets a new one. The caller runs `structure_names::join` once per copied
 * source and hands the renames it returns to `fix_elements`, which walks that source's elements
 * and applies them along with the new parent and annotation references. The joined maps grow from
 * source to source, so the order of the `join` calls decides who keeps a name. `write` comes last.
 */
#include "merge/document/structure_maps.h"

#include <utility>

#include "merge/common/damage.h"

namespace sheaf {

namespace {

std::string renamed(const std::map<std::string, std::string>& renames, const std::string& name) {
    auto it = renames.find(name);
    return it == renames.end() ? name : it->second;
}

// An attribute object's meaning, for comparing two sources' classes.
std::string meaning_of(QPDFObjectHandle value) {
    std::string meaning;
    // Only the outermost reference is opened. References nested inside print as object numbers, so
    // classes that differ just in those count as different. On failure an indirect object is known
    // by its own number, which matches no other object.
    if (!carry_part("/ClassMap", [&] { meaning = value.unparseResolved(); }).carried) meaning = value.unparse();
    return meaning;
}

std::map<std::string, std::string> role_entries(QPDFObjectHandle role_map) {
    std::map<std::string, std::string> entries;
    if (!role_map.isDictionary()) return entries;
    for (auto& [key, value] : role_map.ditems())
        if (value.isName()) entries[key] = value.getName();
    return entries;
}

// A role that means something else here than in an earlier source is
// renamed. A rename can change what a role mapped onto it means, so the roles
// mapped onto a renamed one are looked at again, until nothing more changes.
std::map<std::string, std::string> role_renames(const std::map<std::string, std::string>& joined,
                                                const std::map<std::string, std::string>& source,
                                                name_numbers& numbers) {
    std::map<std::string, std::string> renames;
    std::set<std::string> chosen;
    // A new name must also miss the source's own roles, including those not looked at yet, or two
    // of its roles would become one.
    auto taken = [&](const std::string& name) {
        return joined.count(name) || source.count(name) || chosen.count(name);
    };
    std::map<std::string, std::vector<std::string>> mapped_onto;
    for (auto& [key, value] : source) mapped_onto[value].push_back(key);
    std::vector<std::string> todo;
    for (auto it = source.rbegin(); it != source.rend(); ++it) todo.push_back(it->first);
    while (!todo.empty()) {
        std::string key = std::move(todo.back());
        todo.pop_back();
        auto it = joined.find(key);
        // Compares the target under its new name. Say both sides map /Aside to /Note, but /Note
        // itself differs: /Aside passes at first, then /Note is renamed and puts /Aside back on
        // the stack, where its target no longer matches. A key is renamed at most once, so roles
        // that map onto each other in a circle still come to an end.
        if (renames.count(key) || it == joined.end() || it->second == renamed(renames, source.at(key))) continue;
        renames[key] = numbers.fresh(key, "_", taken);
        chosen.insert(renames[key]);
        auto onto = mapped_onto.find(key);
        if (onto != mapped_onto.end()) todo.insert(todo.end(), onto->second.rbegin(), onto->second.rend());
    }
    return renames;
}

}  // namespace

void for_each_tree_entry(QPDFObjectHandle node, const std::string& leaf_key,
                         const std::function<void(QPDFObjectHandle, QPDFObjectHandle)>& each) {
    std::vector<QPDFObjectHandle> todo{node};
    std::set<QPDFObjGen> seen;
    while (!todo.empty()) {
        auto at = todo.back();
        todo.pop_back();
        if (!at.isDictionary()) continue;
        // Direct nodes all share the object number 0 0, so they stay out of `seen`; otherwise all
        // but the first would be skipped.
        if (at.isIndirect() && !seen.insert(at.getObjGen()).second) continue;
        auto leaf = at.getKey(leaf_key);
        // A last key without a value is dropped: with 5 items, i takes 0 and 2.
        if (leaf.isArray())
            for (int i = 0; i + 1 < leaf.getArrayNItems(); i += 2) each(leaf.getArrayItem(i), leaf.getArrayItem(i + 1));
        auto kids = at.getKey("/Kids");
        // Pushed last to first, so the leaves are visited in the order the tree lists them. When
        // an ID repeats, that order decides which entry keeps it.
        if (kids.isArray())
            for (int i = kids.getArrayNItems(); i-- > 0;) todo.push_back(kids.getArrayItem(i));
    }
}

structure_renames structure_names::join(QPDFObjectHandle role_map, QPDFObjectHandle class_map,
                                        QPDFObjectHandle id_tree) {
    structure_renames renames;
    auto roles = role_entries(role_map);
    renames.roles = role_renames(roles_, roles, role_numbers_);
    // Key and target both go in under their new names. `emplace` leaves alone a role that is
    // already there, which after the renaming has the same target.
    for (auto& [key, value] : roles) roles_.emplace(renamed(renames.roles, key), renamed(renames.roles, value));

    if (class_map.isDictionary()) {
        // Looks at this source's whole class map too, so a new name cannot hit a class the loop
        // has yet to reach.
        auto taken = [&](const std::string& name) { return classes_.count(name) || class_map.hasKey(name); };
        for (auto& [key, value] : class_map.ditems()) {
            auto it = classes_.find(key);
            if (it == classes_.end()) {
                classes_.emplace(key, value);
            } else if (meaning_of(it->second) != meaning_of(value)) {
                renames.classes[key] = class_numbers_.fresh(key, "_", taken);
                classes_.emplace(renames.classes[key], value);
            }
        }
    }

    // An ID stands for one element, so a repeat is a clash without any comparing. An ID still to
    // come that equals a new name finds it in `ids_` and is renamed in its turn.
    for_each_tree_entry(id_tree, "/Names", [&](QPDFObjectHandle key, QPDFObjectHandle element) {
        if (!key.isString()) return;
        std::string id = key.getStringValue();
        if (ids_.emplace(id, element).second) return;
        auto taken = [&](const std::string& name) { return ids_.count(name) > 0; };
        std::string fresh = id_numbers_.fresh(id, "-", taken);
        renames.ids[id] = fresh;
        ids_.emplace(fresh, element);
    });
    return renames;
}

void structure_names::write(QPDF& merged, QPDFObjectHandle root) const {
    // A map without entries writes no key, so the root gets no empty dictionaries.
    if (!roles_.empty()) {
        auto map = QPDFObjectHandle::newDictionary();
        for (auto& [key, value] : roles_) map.replaceKey(key, QPDFObjectHandle::newName(value));
        root.replaceKey("/RoleMap", map);
    }
    if (!classes_.empty()) {
        auto map = QPDFObjectHandle::newDictionary();
        for (auto& [key, value] : classes_) map.replaceKey(key, value);
        root.replaceKey("/ClassMap", map);
    }
    if (!ids_.empty()) {
        // One leaf, in the byte order a name tree needs (std::string's order).
        auto names = QPDFObjectHandle::newArray();
        for (auto& [id, element] : ids_) {
            names.appendItem(QPDFObjectHandle::newString(id));
            names.appendItem(element);
        }
        root.replaceKey("/IDTree", merged.makeIndirectObject(QPDFObjectHandle::newDictionary({{"/Names", names}})));
    }
}

namespace {

void rename_name(QPDFObjectHandle holder, const std::string& key, const std::map<std::string, std::string>& renames) {
    auto value = holder.getKey(key);
    if (value.isName() && renames.count(value.getName()))
        holder.replaceKey(key, QPDFObjectHandle::newName(renames.at(value.getName())));
}

// /C is a class name or an array of them (with revision numbers between).
void rename_classes(QPDFObjectHandle element, const std::map<std::string, std::string>& renames) {
    auto classes = element.getKey("/C");
    if (!classes.isArray()) return rename_name(element, "/C", renames);
    for (int i = 0; i < classes.getArrayNItems(); ++i) {
        auto item = classes.getArrayItem(i);
        if (item.isName() && renames.count(item.getName()))
            classes.setArrayItem(i, QPDFObjectHandle::newName(renames.at(item.getName())));
    }
}

// The element's own /ID, and table cells' /Headers, which name other cells by ID.
void rename_ids(QPDFObjectHandle element, const std::map<std::string, std::string>& renames) {
    auto id = element.getKey("/ID");
    if (id.isString() && renames.count(id.getStringValue()))
        element.replaceKey("/ID", QPDFObjectHandle::newString(renames.at(id.getStringValue())));
    auto attributes = element.getKey("/A");
    // /A may be one attribute object or an array that mixes them with revision numbers; whatever
    // is not a dictionary fails the array test below and is passed over.
    auto list = attributes.isArray() ? attributes.getArrayAsVector() : std::vector<QPDFObjectHandle>{attributes};
    for (auto& attribute : list) {
        auto headers = attribute.isDictionary() ? attribute.getKey("/Headers") : QPDFObjectHandle();
        if (!headers.isArray()) continue;
        for (int i = 0; i < headers.getArrayNItems(); ++i) {
            auto header = headers.getArrayItem(i);
            if (header.isString() && renames.count(header.getStringValue()))
                headers.setArrayItem(i, QPDFObjectHandle::newString(renames.at(header.getStringValue())));
        }
    }
}

// An object reference to an annotation lands on the annotation of the merged
// page, not on a second copy made when the tree was copied.
void fix_object_reference(QPDFObjectHandle reference, const element_fixes& fixes) {
    auto object = reference.getKey("/Obj");
    // Nothing to do when the reference already lands on a merged page's annotation. A stream is
    // not a dictionary to QPDF, so a reference to one stays as it is.
    if (!object.isDictionary() || (object.isIndirect() && fixes.on_pages.count(object.getObjGen()))) return;
    auto key = object.getKey("/StructParent");
    if (!key.isInteger()) return;
    // `annotations` is keyed by the source's own numbers. With an offset of 40, an object in
    // `shifted` that holds 47 gives 7, while one copied later with the tree still holds 7.
    long long original = key.getIntValue() - (fixes.shifted.count(object.getObjGen()) ? fixes.offset : 0);
    auto it = fixes.annotations.find(original);
    if (it != fixes.annotations.end()) reference.replaceKey("/Obj", it->second);
}

void fix_element(QPDFObjectHandle element, const element_fixes& fixes) {
    auto parent = element.getKey("/P");
    // Top elements still point at the root copied from their source. This comes before the early
    // return because a source without name clashes needs it too.
    if (parent.isIndirect() && parent.getObjGen() == fixes.old_root) element.replaceKey("/P", fixes.root);
    if (fixes.renames.empty()) return;
    rename_name(element, "/S", fixes.renames.roles);
    rename_classes(element, fixes.renames.classes);
    rename_ids(element, fixes.renames.ids);
}

}  // namespace

void fix_elements(const std::vector<QPDFObjectHandle>& tops, const element_fixes& fixes) {
    std::vector<QPDFObjectHandle> todo(tops.rbegin(), tops.rend());
    std::set<QPDFObjGen> seen;
    while (!todo.empty()) {
        auto element = todo.back();
        todo.pop_back();
        if (!element.isDictionary()) continue;
        // Stops a /K that loops back, and keeps an indirect element from being renamed twice: its
        // new ID may itself be an old ID in the renames.
        if (element.isIndirect() && !seen.insert(element.getObjGen()).second) continue;
        fix_element(element, fixes);
        auto kids = element.getKey("/K");
        auto list = kids.isArray() ? kids.getArrayAsVector() : std::vector<QPDFObjectHandle>{kids};
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (!it->isDictionary()) continue;  // a marked-content ID
            // The keys tell the kids apart: /Obj marks an object reference, /MCID a marked-content
            // reference, which needs no change. The rest are walked as elements.
            if (it->hasKey("/Obj"))
                fix_object_reference(*it, fixes);
            else if (!it->hasKey("/MCID"))
                todo.push_back(*it);
        }
    }
}

}  // namespace sheaf
