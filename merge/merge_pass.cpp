#include "merge/merge_pass.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include <qpdf/QPDF.hh>

#include "merge/document/document_builder.h"
#include "merge/output/merged_writer.h"
#include "merge/pages/page_copy.h"
#include "merge/sharing/shared_objects.h"
#include "merge/sources/handle_input.h"
#include "merge/sources/read_ahead.h"
#include "merge/sources/source.h"
#include "merge/sources/source_finder.h"
#include "platform/crash_guard.h"
#include "platform/files.h"
#include "shared/failure.h"
#include "shared/messages.h"
#include "shared/progress.h"
#include "shared/run_settings.h"

namespace sheaf {

namespace {

void check_input_folder() {
    if (path.empty()) fail(message::input_empty);
    std::vector<platform::folder_entry> ignored;
    platform::system_error why;
    if (platform::list_folder(path, ignored, &why)) return;
    // A dangling link is there, but leads nowhere.
    if (!platform::exists(path) || why.kind == platform::trouble::not_found) fail(message::input_not_found, path);
    if (!platform::is_folder(path)) fail(message::input_is_file, path);
    fail(message::input_unreadable, path, why);
}

// append_pages, with a failure once the source's pages are in turned into
// the run's line. incomplete_source goes on up: nothing of the source is in
// the merged document then.
int append_prepared(QPDF& merged, merged_form& form, source& s) {
    try {
        return append_pages(merged, form, *s.doc);
    } catch (const incomplete_source&) {
        throw;
    } catch (const failure&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        fail(message::pages_not_copied, s.path, e.what());
    }
}

// Appends the pages of `s`, prepared. When QPDF fails on them after all,
// MuPDF reads the source instead, and the pages of its copy go in their place.
int append_source(QPDF& merged, merged_form& form, source& s) {
    platform::set_crash_subject(s.path);
    try {
        return append_prepared(merged, form, s);
    } catch (const incomplete_source& e) {
        prepare_rescued(s, e.what());
    }
    try {
        return append_prepared(merged, form, s);
    } catch (const incomplete_source& e) {
        fail(message::source_incomplete, s.path, e.what());
    }
}

// Every source opened before any is read: a source that cannot be opened
// ends the run before anything is written.
std::vector<source> open_sources(const std::vector<std::string>& names, const std::vector<std::string>& paths) {
    std::vector<source> sources;
    sources.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        show_opening(i + 1, paths.size());
        source_handle file(paths[i]);
        if (!file) fail(message::source_not_opened, paths[i], platform::last_system_error());
        sources.push_back({paths[i], names[i], std::move(file), nullptr, source::origin::source, i == 0, nullptr});
    }
    return sources;
}

// Appends the sources to `merged` in order, with one entry each in tocs,
// noting their streams' lengths in `lengths`. Returns the version the merged
// file states, and whether any source kept objects in object streams.
// Each source's file stays until merge.pdf is written (open, or opened again
// when its streams are read); its parsed document goes once its parts are
// in. Memory running out on a source ends the run naming it.
merged_shape merge_sources(QPDF& merged, std::vector<source>& sources, stream_lengths& lengths) {
    bool packed = false;
    merged_form form(merged);
    document_builder document(merged);
    int page_sum = 1;
    tocs.clear();
    read_ahead ahead(sources);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        show_merging(i + 1, sources.size());
        const source& s = sources[i];  // its path and name never change
        int pages = 0;
        try {
            source& prepared = ahead.take(i);
            pages = append_source(merged, form, prepared);
            packed = packed || uses_object_streams(*prepared.doc);
            document.add_source(*prepared.doc, *prepared.parts, page_sum - 1, pages);
            lengths.add_source(merged, *prepared.doc);
            // What was copied reads its streams through the source's file,
            // which stays; the parsed document is not needed again, and
            // keeping every one until the end would double the peak memory.
            prepared.parts.reset();
            prepared.doc.reset();
        } catch (const std::bad_alloc&) {
            fail(message::source_out_of_memory, s.path);
        }
        tocs.push_back({1, s.name.substr(0, s.name.size() - 4), page_sum});
        page_sum += pages;
    }
    return {document.finish(), packed};
}

// One merge from finding the sources to merge.pdf under its name.
std::unique_ptr<bookmark_base> merge_once() {
    show_finding();
    std::size_t other_case = 0;
    auto [fileName, fileNameWithPath] = get_all_file_name(path, ".pdf", &other_case);
    // A document of no pages is a file no reader opens: nothing found ends
    // the run, and an earlier merge.pdf stays.
    if (fileName.empty()) {
        if (other_case == 0) fail(message::nothing_found, path);
        fail_with_number(message::nothing_found_other_case, path, other_case);
    }
    // The handles close together when the pass ends, however it ends.
    std::vector<source> sources = open_sources(fileName, fileNameWithPath);

    // The sources' readers are read on this thread until merge.pdf is written.
    thread_read_buffer read_buffer;
    auto merged = std::make_unique<QPDF>();
    merged->setSuppressWarnings(true);
    merged->emptyPDF();
    stream_lengths lengths;
    merged_shape shape = merge_sources(*merged, sources, lengths);
    show_writing(merged_name);
    share_identical_objects(*merged, lengths);
    auto base = save_merge_pdf(*merged, shape, sources);

    // merge.pdf is complete and on disk, and the sources are closed. Taking
    // the merged document apart object by object costs about a tenth of a
    // whole run and frees memory the process gives back anyway when it ends,
    // so it is left to the end of the process on purpose. Nothing reads it
    // again. (A failure above still frees it the ordinary way.) It stays
    // reachable, so that a leak checker does not take it for a leak; a later
    // run in the same process (the tests) frees the one before.
    static QPDF* left_to_process_end = nullptr;
    delete left_to_process_end;
    left_to_process_end = merged.release();
    return base;
}

}  // namespace

// A sync client, a backup or an editor may write a source while it is
// merged. The merge then starts over once, from finding the sources: the
// outputs have no names yet. A source that changes again ends the run.
std::unique_ptr<bookmark_base> add_pdf() {
    check_input_folder();
    try {
        return merge_once();
    } catch (const changed_during_merge&) {
    }
    return merge_once();
}

}  // namespace sheaf
