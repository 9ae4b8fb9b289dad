/*
 * Gathers the attachments of each source in memory and writes them to the merged catalog at the
 * end. Each `add` copies a source's specs across, renaming those whose tree key or file name is
 * already taken, and joins its /AF list to the shared one. `finish` belongs after the last `add`,
 * since it builds the name tree from what has been gathered by then.
 */
#include "merge/document/attachments.h"

#include <algorithm>
#include <exception>
#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include "merge/common/damage.h"
#include "merge/common/foreign_copy.h"
#include "merge/document/part_table.h"

namespace sheaf {

namespace {

// The name a reader gives the file when it saves it.
std::string file_name(QPDFObjectHandle spec, const std::string& key) {
    if (spec.isString()) return spec.getUTF8Value();
    if (!spec.isDictionary()) return key;
    for (const char* field : {"/UF", "/F"})
        if (spec.getKey(field).isString()) return spec.getKey(field).getUTF8Value();
    return key;
}

// The numbers in `seen` are those of copies in the merged document, so equal object numbers in two
// sources don't clash. Direct specs are always appended.
void add_associated(QPDFObjectHandle to, std::set<QPDFObjGen>& seen, QPDFObjectHandle list) {
    for (auto& spec : list.getArrayAsVector())
        if (!spec.isIndirect() || seen.insert(spec.getObjGen()).second) to.appendItem(spec);
}

}  // namespace

std::string numbered_name(const std::string& name, long long n) {
    auto dot = name.rfind('.');
    // A leading dot starts no extension: ".profile" with 2 gives ".profile (2)", while "a.tar.gz"
    // gives "a.tar (2).gz".
    if (dot == std::string::npos || dot == 0) dot = name.size();
    return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

void merged_attachments::add_file(QPDF& merged, QPDF& source, const std::string& key, QPDFObjectHandle spec) {
    std::string name = file_name(spec, key);
    auto copy = foreign_copy(merged, source, spec);
    // Key and file name are separate namespaces; a clash in either renames both.
    if (!files_.count(key) && !file_names_.count(name)) {
        files_[key] = copy;
        file_names_.insert(name);
        return;
    }
    // One number for both, from where either got to last time.
    long long n = std::max(numbers_.first(key), numbers_.first(name));
    while (files_.count(numbered_name(key, n)) || file_names_.count(numbered_name(name, n))) ++n;
    numbers_.gave(key, n);
    numbers_.gave(name, n);
    std::string new_name = numbered_name(name, n);
    if (copy.isDictionary()) {
        // An indirect spec has one copy, so an /AF entry for the same spec shows the new name too.
        copy.replaceKey("/UF", QPDFObjectHandle::newUnicodeString(new_name));
        copy.replaceKey("/F", QPDFObjectHandle::newUnicodeString(new_name));
    } else {
        copy = QPDFObjectHandle::newUnicodeString(new_name);
    }
    files_[numbered_name(key, n)] = copy;
    file_names_.insert(new_name);
}

void merged_attachments::add(QPDF& merged, QPDF& source, const source_parts& parts) {
    auto files = parts["/EmbeddedFiles"];
    if (!files.isNull()) {
        // A damaged tree gives what could be read of it.
        carry_part("/EmbeddedFiles", [&] {
            QPDFNameTreeObjectHelper tree(files, source);
            for (auto& [key, spec] : tree) add_file(merged, source, key, spec);
        });
    }
    auto associated = parts["/AF"];
    if (!associated.isNull()) add_associated(associated_, associated_seen_, foreign_copy(merged, source, associated));
}

void merged_attachments::finish(QPDF& merged) {
    auto root = merged.getRoot();
    if (associated_.getArrayNItems() > 0) root.replaceKey("/AF", associated_);
    if (files_.empty()) return;
    auto tree = QPDFNameTreeObjectHelper::newEmpty(merged);
    for (auto& [key, spec] : files_) tree.insert(key, spec);
    auto names = root.getKey("/Names");
    // An existing /Names dictionary is kept, as it may already hold /Dests.
    if (!names.isDictionary()) {
        names = QPDFObjectHandle::newDictionary();
        root.replaceKey("/Names", names);
    }
    names.replaceKey("/EmbeddedFiles", tree.getObjectHandle());
}

}  // namespace sheaf
