#pragma once
// A source's catalog /URI /Base, which its relative web links resolve
// against: the merged document has no base of its own, so those links are
// made absolute.
#include <cstddef>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "merge/document/part_table.h"

namespace sheaf {

// Makes the relative URI actions of the links on `pages` (copies of the pages
// of `source`) and of the outline items from `first_item` on, with their
// kids (the copy of the outline of `source`, or null), absolute against the
// base of `source`, if it has one.
void resolve_relative_uris(const source_parts& parts, const std::vector<QPDFObjectHandle>& pages,
                           QPDFObjectHandle first_item);

// `reference` resolved against `base` (RFC 3986, section 5.2); `reference`
// as it is when it has a scheme of its own.
std::string absolute_uri(const std::string& base, const std::string& reference);

}  // namespace sheaf
