#pragma once
// QPDF walks a page tree, and copies the objects a page uses, by recursion,
// one call per level of nesting. Real files nest a few dozen levels; a
// damaged or hostile one can nest a million and overflow any stack. The
// walks here measure that depth without recursion of their own.
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

namespace sheaf {

// The deepest nesting accepted, in page-tree levels and in levels of objects
// (arrays, dictionaries, streams, direct or not) below a page, an
// annotation, an outline item's action or a catalog part the merge keeps.
inline constexpr int nesting_limit = 20000;

// Throws sheaf::failure naming `path` when a copy of `roots` would recurse
// deeper than the limit, as QPDF copies them: depth first, each object once
// over all copies from one source (`seen`), never into an object `seen`
// holds from the start (the page tree's nodes and pages).
void check_copy_depth(std::vector<QPDFObjectHandle> roots, std::set<QPDFObjGen>& seen, const std::string& path);

}  // namespace sheaf
