#pragma once
// QPDF walks a page tree, and copies the objects a page uses, by recursion,
// one call per level of nesting. Real files nest a few dozen levels; a
// damaged or hostile one can nest a million and overflow any stack. Such a
// source is refused with one line before QPDF starts walking it.
#include <string>

#include <qpdf/QPDF.hh>

namespace sheaf {

// The deepest nesting accepted, in page-tree levels and in levels of objects
// (arrays, dictionaries, streams, direct or not) below a page, an
// annotation, an outline item's action or a catalog part the merge keeps.
inline constexpr int nesting_limit = 20000;

// Throws sheaf::failure naming `path` when `source` nests deeper than the
// limit. Cuts the loops among outline items that QPDF would follow forever.
void check_nesting(QPDF& source, const std::string& path);

// Whether QPDF can copy `object` of `source` (whose pages are copied
// already) within the same limit.
bool copies_within_limit(QPDF& source, QPDFObjectHandle object);

}  // namespace sheaf
