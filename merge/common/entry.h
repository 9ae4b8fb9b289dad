#pragma once
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

namespace sheaf {

// The value of `key` in `dict`, a dictionary, or null. For a key that is not
// there, QPDF 11.3's getKey makes a null that describes where it was looked
// for, several times the cost of asking first; and most sources have few of
// the catalog keys and resource entries the merge looks at, once per source.
inline QPDFObjectHandle entry(QPDFObjectHandle dict, const std::string& key) {
    return dict.hasKey(key) ? dict.getKey(key) : QPDFObjectHandle::newNull();
}

}  // namespace sheaf
