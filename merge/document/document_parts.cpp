#include "merge/document/document_parts.h"

#include <cstddef>
#include <vector>

#include "merge/common/bounded_read.h"
#include "merge/common/damage.h"
#include "merge/common/entry.h"
#include "merge/common/foreign_copy.h"
#include "merge/document/article_threads.h"
#include "merge/document/part_table.h"
#include "merge/document/uri_base.h"

namespace sheaf {

namespace {

// The first source's document information, its XMP metadata and how it asks
// to be shown, as a merge that starts from the first document keeps them.
// Both descriptions come from the one source, so they agree.
void carry_first_source(QPDF& merged, QPDF& source, const source_parts& parts) {
    auto info = parts["/Info"];
    if (!info.isNull()) {
        auto copy = foreign_copy(merged, source, info);
        merged.getTrailer().replaceKey("/Info", copy.isIndirect() ? copy : merged.makeIndirectObject(copy));
    }
    auto merged_root = merged.getRoot();
    // QPDF's writer decodes a metadata stream whole, in memory: one too long
    // to read is left out.
    auto metadata = parts["/Metadata"];
    if (!metadata.isNull() && !read_bounded(metadata, metadata_limit).too_long)
        merged_root.replaceKey("/Metadata", merged.copyForeignObject(metadata));
    for (part_key key : {part_key("/PageMode"), part_key("/PageLayout"), part_key("/ViewerPreferences")}) {
        auto value = parts[key];
        if (!value.isNull())
            merged_root.replaceKey(std::string(document_parts_carried[key.row].key),
                                   foreign_copy(merged, source, value));
    }
}

}  // namespace

void document_parts::add_source(QPDF& source, const source_parts& parts, std::size_t first_page,
                                std::size_t page_count) {
    if (!first_done_) carry_part("/Info", [&] { carry_first_source(merged_, source, parts); });
    first_done_ = true;
    carry_part("/OCProperties", [&] { layers_.add(merged_, source, parts); });
    carry_part("/Names", [&] { attachments_.add(merged_, source, parts); });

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
    carry_part("/URI", [&] { resolve_relative_uris(parts, copies, first_item); });
    carry_part("/Threads", [&] { append_threads(merged_, source, parts, copies); });
    carry_part("/Dests", [&] { dest_names_.add(source, copies); });
}

void document_parts::finish() {
    layers_.finish(merged_);
    attachments_.finish(merged_);
    dest_names_.finish(merged_);
}

}  // namespace sheaf
