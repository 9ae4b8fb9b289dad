#pragma once
// Everything a merged document carries from its sources besides their pages,
// built source by source: the document-level parts (merge/document/part_table.h),
// the structure tree, the PDF/A claim and the PDF version. The collectors
// depend on one another's results; the builder is the one place that runs
// them, in the order that needs.
#include <cstddef>

#include <qpdf/PDFVersion.hh>
#include <qpdf/QPDF.hh>

#include "merge/document/document_parts.h"
#include "merge/document/pdf_version.h"
#include "merge/document/pdfa.h"
#include "merge/document/structure_tree.h"

namespace sheaf {

class document_builder {
  public:
    // Made on the merged document before the first source's pages arrive.
    explicit document_builder(QPDF& merged);

    // Right after the pages of `source` (with its document-level parts
    // `parts`) went in as pages `first_page` onwards (0-based) of the merged
    // document, while `source` is open.
    void add_source(QPDF& source, const source_parts& parts, std::size_t first_page, std::size_t page_count);

    // After the last source: puts the parts into the merged catalog, and
    // returns the version the merged file states (with Adobe's extension
    // level), which the catalog's /Version states too.
    PDFVersion finish();

  private:
    QPDF& merged_;
    pdfa_merge pdfa_;
    document_parts parts_;
    highest_version version_;
    structure_merge structure_;
};

}  // namespace sheaf
