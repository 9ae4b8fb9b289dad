#pragma once
// Tagged sources stay tagged: their structure trees join under one
// structure root of the merged document, whose parent tree maps every page's
// marked content to its elements. The document language goes with them.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>

#include "merge/document/structure_maps.h"
#include "merge/document/part_table.h"

namespace sheaf {

class structure_merge {
  public:
    // Made on the merged document before the first source's pages arrive.
    explicit structure_merge(QPDF& merged);

    // Called once the `page_count` pages of `source` were appended from page
    // index `first_page` on, while `source` is still open. A source without
    // a structure tree costs a look at its catalog and its pages.
    void add_source(QPDF& source, const source_parts& parts, std::size_t first_page, std::size_t page_count);

    // Puts the joined tree, /MarkInfo and /Lang into the merged catalog.
    void finish();

  private:
    struct source_language {
        std::optional<std::string> lang;
        bool tagged = false;
        std::vector<QPDFObjectHandle> tops;  // the source's top elements
    };

    bool add_tagged_or_drop(QPDF& source, const source_parts& parts, std::size_t first_page, std::size_t page_count,
                            source_language& language);
    void add_tagged(QPDF& source, const source_parts& parts, std::size_t first_page, std::size_t page_count,
                    source_language& language);
    void shift_keys(long long& highest, std::set<QPDFObjGen>& shifted);
    void note_annotations(std::size_t first_page, std::size_t page_count, element_fixes& fixes);
    void take_parent_tree(QPDFObjectHandle parent_tree, long long& highest);
    // Whether a source's key `key` fits after the keys of the sources before.
    bool fits(long long key) const;
    void strip_untagged_keys();
    void set_languages();

    QPDF& merged_;
    QPDFObjectHandle root_;  // made with the first tagged source
    QPDFObjectHandle kids_ = QPDFObjectHandle::newArray();
    QPDFObjectHandle nums_ = QPDFObjectHandle::newArray();
    structure_names names_;
    long long next_key_ = 0;
    bool suspects_ = false;
    int first_unseen_object_;  // where the next source's copied objects begin
    std::vector<source_language> languages_;
    std::vector<std::pair<int, int>> untagged_objects_;  // object number ranges, end excluded
};

}  // namespace sheaf
