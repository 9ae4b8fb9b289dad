#pragma once
// A source is refused with one line, before QPDF starts walking it, when
// its page tree or anything the merge copies nests deeper than
// nesting_limit (merge/common/nesting.h).
#include <string>

#include <qpdf/QPDF.hh>

#include "merge/document/part_table.h"

namespace sheaf {

// Throws sheaf::failure naming `path` when `source` nests deeper than the
// limit in what the merge copies from it (`first`: the first source, whose
// document information and view settings are carried; `parts`: its
// document-level parts). Cuts the loops among outline items that QPDF would
// follow forever.
void check_nesting(QPDF& source, const source_parts& parts, const std::string& path, bool first);

}  // namespace sheaf
