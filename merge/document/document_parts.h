#pragma once
// What a merged document carries over from its sources besides the pages:
// layers, attachments, named destinations, URI bases, article threads, the
// document information and the view settings. Every part is looked up in a
// source's catalog first, so a source without it costs a key lookup.
#include <cstddef>
#include <memory>

#include <qpdf/QPDF.hh>

#include "merge/document/attachments.h"
#include "merge/document/dest_names.h"
#include "merge/document/optional_content.h"
#include "merge/document/part_table.h"

namespace sheaf {

class document_parts {
  public:
    explicit document_parts(QPDF& merged) : merged_(merged) {}

    // Right after the pages of `source` went in as pages `first_page`
    // onwards (0-based) of the merged document, while `source` is open.
    void add_source(QPDF& source, const source_parts& parts, std::size_t first_page, std::size_t page_count);
    // After the last source, before the merged document is written.
    void finish();

  private:
    QPDF& merged_;
    bool first_done_ = false;
    QPDFObjectHandle last_outline_item_;  // the last top-level item after the source before
    merged_layers layers_;
    merged_attachments attachments_;
    merged_dest_names dest_names_;
};

}  // namespace sheaf
