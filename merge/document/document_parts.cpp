#include "merge/document/document_parts.h"

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

#include "merge/common/bounded_read.h"
#include "merge/common/damage.h"

#include "merge/common/entry.h"
#include "merge/common/foreign_copy.h"
#include "merge/document/article_threads.h"
#include "merge/document/uri_base.h"

namespace sheaf {

namespace {

// The first source's document information, its XMP metadata and how it asks
// to be shown, as a merge that starts from the first document keeps them.
// Both descriptions come from the one source, so they agree.
void carry_first_source(QPDF& merged, QPDF& source) {
    auto info = source.getTrailer().getKey("/Info");
    if (info.isDictionary()) {
        auto copy = foreign_copy(merged, source, info);
        merged.getTrailer().replaceKey("/Info", copy.isIndirect() ? copy : merged.makeIndirectObject(copy));
    }
    auto root = source.getRoot();
    auto merged_root = merged.getRoot();
    // QPDF's writer decodes a metadata stream whole, in memory: one too long
    // to read is left out.
    auto metadata = entry(root, "/Metadata");
    if (metadata.isStream() && !read_bounded(metadata, metadata_limit).too_long)
        merged_root.replaceKey("/Metadata", merged.copyForeignObject(metadata));
    for (const char* key : {"/PageMode", "/PageLayout", "/ViewerPreferences"})
        if (root.hasKey(key)) merged_root.replaceKey(key, foreign_copy(merged, source, root.getKey(key)));
}

}  // namespace

void document_parts::add_source(QPDF& source, std::size_t first_page, std::size_t page_count) {
    if (!first_done_) carry_part("/Info", [&] { carry_first_source(merged_, source); });
    first_done_ = true;
    carry_part("/OCProperties", [&] { layers_.add(merged_, source); });
    carry_part("/Names", [&] { attachments_.add(merged_, source); });
    carry_part("/Version", [&] { version_.add(merged_, source); });

    const auto& all = merged_.getAllPages();
    std::vector<QPDFObjectHandle> copies;
    if (first_page + page_count <= all.size())
        copies.assign(all.begin() + static_cast<std::ptrdiff_t>(first_page),
                      all.begin() + static_cast<std::ptrdiff_t>(first_page + page_count));
    // The source's own outline items come after those of the sources before.
    auto outlines = entry(merged_.getRoot(), "/Outlines");
    QPDFObjectHandle first_item;
    if (outlines.isDictionary()) {
        first_item = last_outline_item_.isDictionary() ? last_outline_item_.getKey("/Next") : outlines.getKey("/First");
        last_outline_item_ = outlines.getKey("/Last");
    }
    carry_part("/URI", [&] { resolve_relative_uris(source, copies, first_item); });
    carry_part("/Threads", [&] { append_threads(merged_, source, copies); });
    carry_part("/Dests", [&] { dest_names_.add(source, copies); });
}

void document_parts::finish() {
    layers_.finish(merged_);
    attachments_.finish(merged_);
    dest_names_.finish(merged_);
    version_.finish(merged_);
}

void apply_pdf_version(QPDF& merged, QPDFWriter& writer) {
    auto root = merged.getRoot();
    PDFVersion version;
    auto stated = root.getKey("/Version");
    if (stated.isName() && parse_pdf_version(stated.getName(), version)) writer.setMinimumPDFVersion(version);
    // Adobe's extension levels count on from a base version, which the writer
    // records again with the level it is given.
    auto extensions = root.getKey("/Extensions");
    auto adobe = extensions.isDictionary() ? extensions.getKey("/ADBE") : extensions;
    if (!adobe.isDictionary() || !adobe.getKey("/ExtensionLevel").isInteger()) return;
    PDFVersion base(1, 7);
    if (adobe.getKey("/BaseVersion").isName()) parse_pdf_version(adobe.getKey("/BaseVersion").getName(), base);
    long long level = adobe.getKey("/ExtensionLevel").getIntValue();
    if (level > 0 && level <= std::numeric_limits<int>::max())
        writer.setMinimumPDFVersion(PDFVersion(base.getMajor(), base.getMinor(), static_cast<int>(level)));
}

}  // namespace sheaf
