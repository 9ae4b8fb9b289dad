#pragma once
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

namespace sheaf {

// A null, made once: QPDF 11.3 allocates each new one, and the merge looks
// for many entries a source does not have. Nothing changes a null object,
// but each copy counts a reference to it: code the thread reading ahead runs
// makes nulls of its own, as two cores counting on one object cost more
// than a new one (merge/document/part_table.h).
inline QPDFObjectHandle null_object() {
    static const QPDFObjectHandle null = QPDFObjectHandle::newNull();
    return null;
}

// The value of `key` in `dict`, a dictionary, or null. For a key that is not
// there, QPDF 11.3's getKey makes a null that describes where it was looked
// for, several times the cost of asking first; and most sources have few of
// the catalog keys and resource entries the merge looks at, once per source.
inline QPDFObjectHandle entry(QPDFObjectHandle dict, const std::string& key) {
    return dict.hasKey(key) ? dict.getKey(key) : null_object();
}

}  // namespace sheaf
