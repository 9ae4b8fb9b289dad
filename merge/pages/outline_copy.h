#pragma once
#include <vector>

#include <qpdf/QPDF.hh>

namespace sheaf {

// Appends `source`'s own outline after the items `merged` already has,
// keeping titles, nesting, open state, colour and style. `pages` are the
// source's pages and `copies` their copies in `merged`, in the same order:
// each item's page target moves to the copy of its page. An item whose target
// cannot be found keeps its title and no target; actions other than "go to"
// (web addresses, other files) come over unchanged.
void append_outline(QPDF& merged, QPDF& source, const std::vector<QPDFObjectHandle>& pages,
                    const std::vector<QPDFObjectHandle>& copies);

}  // namespace sheaf
