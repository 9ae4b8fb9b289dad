#include "merge/document/document_builder.h"

#include <string>

#include "merge/common/damage.h"

namespace sheaf {

document_builder::document_builder(QPDF& merged) : merged_(merged), pdfa_(merged), parts_(merged), structure_(merged) {}

void document_builder::add_source(QPDF& source, const source_parts& parts, std::size_t first_page,
                                  std::size_t page_count) {
    pdfa_.add_source(source, parts);
    parts_.add_source(source, parts, first_page, page_count);
    carry_part("/Version", [&] { version_.add(merged_, source, parts); });
    // Last: the structure takes every object copied from the source so far
    // as the source's.
    structure_.add_source(source, parts, first_page, page_count);
}

PDFVersion document_builder::finish() {
    parts_.finish();
    structure_.finish();
    PDFVersion version = version_.finish(merged_);
    // The first source's metadata is in the catalog since its parts went in.
    if (auto needed = pdfa_.finish()) version.updateIfGreater(*needed);
    // A reader takes the higher of the header and the catalog: both say the same.
    std::string text;
    int extension_level = 0;
    version.getVersion(text, extension_level);
    if (PDFVersion(1, 3) < PDFVersion(version.getMajor(), version.getMinor()))
        merged_.getRoot().replaceKey("/Version", QPDFObjectHandle::newName("/" + text));
    return version;
}

}  // namespace sheaf
