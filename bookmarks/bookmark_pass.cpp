#include "bookmarks/bookmark_pass.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "bookmarks/outline_append.h"
#include "bookmarks/page_targets.h"
#include "bookmarks/update_writer.h"
#include "platform/crash_guard.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/text.h"
#include "shared/mupdf_call.h"
#include "shared/run_settings.h"

namespace sheaf {

namespace {

using namespace bookmarks;

// Everything MuPDF owns for the pass, released on every path.
struct mupdf_state {
    fz_context* ctx = nullptr;
    std::FILE* merged_file = nullptr;
    pdf_document* doc = nullptr;
    fz_buffer* update = nullptr;
    mupdf_state() = default;
    // One owner: a copy would free them all a second time.
    mupdf_state(const mupdf_state&) = delete;
    mupdf_state& operator=(const mupdf_state&) = delete;
    ~mupdf_state() {
        if (ctx) {
            fz_drop_buffer(ctx, update);
            pdf_drop_document(ctx, doc);
            fz_drop_context(ctx);
        }
        if (merged_file) std::fclose(merged_file);
    }
};

// The new items: titles from tocs (kept in `titles`, which the items point
// into), landing where the merge pass says (`landings`, one per entry), or
// else on pages looked up in the merged document.
std::vector<outline_item> items_from_tocs(fz_context* ctx, pdf_document* doc, const std::string& merged,
                                          std::vector<std::string>& titles, const std::vector<page_target>* landings) {
    titles.clear();
    for (const auto& entry : tocs) titles.push_back(platform::readable_name(entry.title));
    std::vector<outline_item> items(tocs.size());
    if (landings) {
        for (std::size_t i = 0; i < tocs.size(); ++i) {
            items[i].title = titles[i].c_str();
            items[i].target = (*landings)[i];
        }
        return items;
    }
    std::vector<int> pages(tocs.size());
    std::vector<page_target> targets(tocs.size());
    for (std::size_t i = 0; i < tocs.size(); ++i) pages[i] = tocs[i].page;
    // Sources come in page order; sorting only guards against an entry out of step.
    std::vector<std::size_t> order(tocs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pages[a] < pages[b]; });
    std::vector<int> wanted(tocs.size());
    for (std::size_t i = 0; i < order.size(); ++i) wanted[i] = pages[order[i]];
    mupdf_call(ctx, message::merged_not_read, merged,
               [&] { find_page_targets(ctx, doc, wanted.data(), static_cast<int>(wanted.size()), targets.data()); });
    for (std::size_t i = 0; i < order.size(); ++i) {
        items[order[i]].title = titles[order[i]].c_str();
        items[order[i]].target = targets[i];
    }
    return items;
}

// Opens merge.pdf. Through the platform layer: MuPDF's own Windows file
// opening turns characters beyond the Basic Multilingual Plane (emoji, rare
// CJK) into U+FFFD.
void open_merged(mupdf_state& mu, const std::string& merged) {
    mu.merged_file = platform::open_read(merged);
    if (!mu.merged_file) fail(message::merged_not_opened, merged, platform::last_system_error());
    mupdf_call(mu.ctx, message::merged_not_opened, merged, [&] {
        fz_context* ctx = mu.ctx;
        fz_stream* stream = fz_open_file_ptr_no_close(ctx, mu.merged_file);
        fz_try(ctx) { mu.doc = pdf_open_document_with_stream(ctx, stream); }
        fz_always(ctx) { fz_drop_stream(ctx, stream); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

// merge.pdf's bytes as they are, at the start of merge_bookmark.pdf: the base
// the merge pass wrote alongside merge.pdf when merge.pdf is still the file it
// wrote then, unchanged and as long as the base; else a fresh copy.
std::unique_ptr<bookmark_base> base_for_update(std::unique_ptr<bookmark_base> base,
                                               const platform::file_stamp& merged_now, const std::string& merged,
                                               const std::string& bookmarked, int64_t& base_length) {
    if (base && merged_now.length >= 0 && base->merged == merged_now &&
        platform::stamp_of(base->output.file()).length == merged_now.length) {
        base_length = merged_now.length;
        return base;
    }
    base.reset();
    auto copy = std::make_unique<bookmark_base>(bookmarked);
    base_length = platform::copy_file_into(merged, copy->output.file(), bookmarked);
    return copy;
}

// The update after merge.pdf's `base_length` bytes. It is made in memory
// first (room for about `item_count` items), so that it knows where it starts.
void write_appended_update(mupdf_state& mu, int64_t base_length, const std::string& bookmarked, std::FILE* out,
                           std::size_t item_count) {
    fz_output* update_out = nullptr;
    mupdf_call(mu.ctx, message::file_not_written, bookmarked, [&] {
        fz_context* ctx = mu.ctx;
        mu.update = fz_new_buffer(ctx, 1024 + 256 * item_count);
        update_out = fz_new_output_with_buffer(ctx, mu.update);
        fz_try(ctx) {
            write_update(ctx, mu.doc, base_length, update_out);
            fz_close_output(ctx, update_out);
        }
        fz_always(ctx) { fz_drop_output(ctx, update_out); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    unsigned char* data = nullptr;
    size_t size = fz_buffer_storage(mu.ctx, mu.update, &data);
    if (std::fwrite(data, 1, size, out) != size)
        fail(message::file_not_written, bookmarked, platform::last_system_error());
}

// The whole document written afresh.
void write_whole_document(fz_context* ctx, pdf_document* doc, const std::string& bookmarked, std::FILE* out) {
    file_sink sink{out};
    std::string reason;
    bool written = mupdf_try(ctx, reason, [&] {
        fz_output* whole = new_file_output(ctx, sink, 1 << 20);
        fz_try(ctx) {
            pdf_write_options options = pdf_default_write_options;
            pdf_write_document(ctx, doc, whole, &options);
            fz_close_output(ctx, whole);
        }
        fz_always(ctx) { fz_drop_output(ctx, whole); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    if (sink.failed) fail(message::file_not_written, bookmarked, sink.error);
    if (!written) fail(message::file_not_written, bookmarked, reason);
}

}  // namespace

void add_page_index(std::unique_ptr<bookmark_base> base) {
    const std::string merged = merged_path();
    const std::string bookmarked = bookmarked_path();

    platform::set_crash_subject(merged);
    mupdf_state mu;
    mu.ctx = new_quiet_context();
    fz_context* ctx = mu.ctx;
    open_merged(mu, merged);
    const platform::file_stamp merged_now = platform::stamp_of(mu.merged_file);
    pdf_document* doc = mu.doc;

    // merge.pdf as the merge pass wrote it: the pass knows where each
    // bookmark lands, and no page need be read here.
    const bool as_written = base && merged_now.length >= 0 && base->merged == merged_now &&
                            base->landings.size() == tocs.size();
    std::vector<std::string> titles;
    std::vector<outline_item> items =
        items_from_tocs(ctx, doc, merged, titles, as_written ? &base->landings : nullptr);
    mupdf_call(ctx, message::bookmarks_not_added, bookmarked,
               [&] { append_outline_items(ctx, doc, items.data(), static_cast<int>(items.size())); });

    // A file MuPDF had to repair gets no update on top of its damage.
    bool append = false;
    mupdf_call(ctx, message::bookmarks_not_added, bookmarked,
               [&] { append = pdf_can_be_saved_incrementally(ctx, doc); });

    std::unique_ptr<bookmark_base> out;
    if (append) {
        int64_t base_length = 0;
        out = base_for_update(std::move(base), merged_now, merged, bookmarked, base_length);
        write_appended_update(mu, base_length, bookmarked, out->output.file(), items.size());
    } else {
        base.reset();
        out = std::make_unique<bookmark_base>(bookmarked);
        write_whole_document(ctx, doc, bookmarked, out->output.file());
    }
    out->output.finish();
}

}  // namespace sheaf
