#pragma once
// Named destinations stay named: every source's names go into one name tree
// of the merged document, each pointing at its page there, so that a link
// from outside (merge.pdf#chapter.2, another document) or a reader that
// navigates by name still finds them. A name an earlier source already used
// gets a suffix, as a form field's does: "intro", "intro+1", "intro+2".
#include <map>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "merge/common/fresh_names.h"

namespace sheaf {

class merged_dest_names {
  public:
    // `copies` are the merged copies of `source`'s pages, in order.
    void add(QPDF& source, const std::vector<QPDFObjectHandle>& copies);
    // Writes the tree as the merged catalog's /Names /Dests.
    void finish(QPDF& merged);

  private:
    std::string free_name(const std::string& name);

    std::map<std::string, QPDFObjectHandle> names_;  // sorted as a name tree must be
    name_numbers numbers_;
};

// A balanced name tree of `entries`, sorted by key, its nodes holding at
// most `fanout` entries or kids each.
QPDFObjectHandle balanced_name_tree(QPDF& merged, const std::map<std::string, QPDFObjectHandle>& entries,
                                    std::size_t fanout = 64);

}  // namespace sheaf
