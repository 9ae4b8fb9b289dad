#include "merge/pages/named_dests.h"

#include <optional>
#include <set>
#include <vector>

#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "merge/common/action_chain.h"

namespace sheaf {

namespace {

bool is_name(QPDFObjectHandle dest) { return dest.isName() || dest.isString(); }

// A destination may be given as a dictionary that holds it in /D: the values
// of named destinations often are, and some producers write /Dest that way too.
QPDFObjectHandle unwrapped(QPDFObjectHandle dest) { return dest.isDictionary() ? dest.getKey("/D") : dest; }

// Name objects belong in the catalog's /Dests and strings in the /Names tree,
// but producers mix them up and viewers look in both places; so do we.
QPDFObjectHandle named_destination(QPDFObjectHandle name, QPDFOutlineDocumentHelper& names) {
    auto lookup = [&](QPDFObjectHandle key) { return unwrapped(names.resolveNamedDest(key)); };
    auto dest = lookup(name);
    if (dest.isArray()) return dest;
    if (name.isName()) return lookup(QPDFObjectHandle::newString(name.getName().substr(1)));
    std::string as_name = "/";
    as_name += name.getStringValue();
    return lookup(QPDFObjectHandle::newName(as_name));
}

// Replaces `dict[key]` by the explicit destination it stands for, when it is
// a name (looked up in `names`, if the source has any) or a dictionary.
void resolve_key(QPDFObjectHandle dict, const char* key, QPDFOutlineDocumentHelper* names) {
    auto given = dict.getKey(key);
    if (given.isArray() || given.isNull()) return;
    auto dest = unwrapped(given);
    if (is_name(dest) && names) dest = named_destination(dest, *names);
    if (dest.isArray()) dict.replaceKey(key, dest);
}

// A "go to" action, and every action chained after it.
void resolve_action(QPDFObjectHandle action, QPDFOutlineDocumentHelper* names, std::set<QPDFObjGen>& seen) {
    for_each_chained_action(action, seen, [&](QPDFObjectHandle current) {
        if (current.getKey("/S").isNameAndEquals("/GoTo")) resolve_key(current, "/D", names);
    });
}

void resolve_outline(std::vector<QPDFOutlineObjectHelper> items, QPDFOutlineDocumentHelper* names,
                     std::set<QPDFObjGen>& seen) {
    for (auto& item : items) {
        auto dict = item.getObjectHandle();
        resolve_key(dict, "/Dest", names);
        resolve_action(dict.getKey("/A"), names, seen);
        resolve_outline(item.getKids(), names, seen);
    }
}

}  // namespace

void resolve_destinations(QPDF& source) {
    auto root = source.getRoot();
    bool has_names = root.getKey("/Dests").isDictionary() ||
                     (root.getKey("/Names").isDictionary() && root.getKey("/Names").getKey("/Dests").isDictionary());
    bool has_outline = root.getKey("/Outlines").isDictionary();
    std::optional<QPDFOutlineDocumentHelper> outline;
    if (has_names || has_outline) outline.emplace(source);
    auto* names = has_names ? &*outline : nullptr;
    std::set<QPDFObjGen> seen;  // actions already resolved

    for (auto& page : QPDFPageDocumentHelper(source).getAllPages()) {
        auto annots = page.getObjectHandle().getKey("/Annots");
        if (!annots.isArray()) continue;
        for (auto& annot : annots.getArrayAsVector()) {
            if (!annot.isDictionary()) continue;
            resolve_key(annot, "/Dest", names);
            resolve_action(annot.getKey("/A"), names, seen);
        }
    }
    if (has_outline) resolve_outline(outline->getTopLevelOutlines(), names, seen);
}

}  // namespace sheaf
