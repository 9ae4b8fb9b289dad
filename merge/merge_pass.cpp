#include "merge/merge_pass.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "merge/handle_input.h"
#include "merge/nesting_check.h"
#include "merge/page_copy.h"
#include "merge/read_ahead.h"
#include "merge/shared_objects.h"
#include "merge/source_finder.h"
#include "merge/source_reader.h"
#include "platform/crash_guard.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/bulk_writer.h"
#include "shared/failure.h"
#include "shared/messages.h"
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

// QPDF's own file output flushes after every stream, a system call each
// time; this one leaves flushing to whoever closes the file, and writes the
// way large outputs are cheapest (platform/bulk_writer.h). It can write every
// byte a second time, into `copy`; should that fail, it stops copying and
// says so.
class file_output : public Pipeline {
  public:
    file_output(std::FILE* file, std::FILE* copy, const std::string& target)
        : Pipeline("output file", nullptr), file_(file), copy_(copy), target_(target) {}
    void write(unsigned char const* data, size_t len) override {
        if (len == 0) return;
        if (!file_.write(data, len)) fail_writing();
        if (copying_ && !copy_.write(data, len)) copying_ = false;
    }
    void finish() override {}
    // Writes what is still held. False when the copy could not be written.
    bool finish_writing() {
        if (!file_.finish()) fail_writing();
        return copying_ && copy_.finish();
    }

  private:
    [[noreturn]] void fail_writing() {
        throw platform::operation_failed(platform::operation::write_file, target_, platform::last_system_error());
    }

    platform::bulk_writer file_;
    platform::bulk_writer copy_;
    bool copying_ = true;
    const std::string& target_;
};

// Writes the merged document into `out`, and the same bytes into `copy`.
// False when the copy could not be written.
bool write_merged(QPDF& pdfFM, std::FILE* out, std::FILE* copy, const std::string& target) {
    try {
        file_output output(out, copy, target);
        QPDFWriter writer(pdfFM);
        writer.setOutputPipeline(&output);
        // Streams go over as they are: no decoding, no recompression.
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        // Plain objects, no linearization: object streams cost time for a few
        // percent of size, and QPDF cannot linearize files over 2 GiB.
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setLinearization(false);
        writer.write();
        return output.finish_writing() && std::fflush(copy) == 0;
    } catch (const platform::operation_failed&) {
        throw;
    } catch (const std::exception& e) {
        fail(message::file_not_written, target, e.what());
    }
}

// Appends the pages of `source` (bare name `name`, at `source_path`), once
// it has passed check_nesting: `checked` when it was read ahead, with what
// the check threw if it failed. When QPDF could read only part of the pages,
// MuPDF reads the source instead, and the pages of its copy go in their
// place: `source` is then that copy.
int append_source(QPDF& merged, merged_form& form, const std::string& name, const std::string& source_path,
                  source_document& source, bool checked, const std::exception_ptr& nesting_failure) {
    try {
        try {
            if (nesting_failure) std::rethrow_exception(nesting_failure);
            if (!checked) check_nesting(*source.doc, source_path);
            return append_pages(merged, form, *source.doc);
        } catch (const incomplete_source&) {
            source = read_rescued(name, source_path, std::move(source));
            check_nesting(*source.doc, source_path);
            return append_pages(merged, form, *source.doc);
        }
    } catch (const failure&) {
        throw;
    } catch (const platform::operation_failed&) {
        throw;
    } catch (const incomplete_source&) {
        fail(message::source_incomplete, source_path);
    } catch (const std::exception& e) {
        fail(message::pages_not_copied, source_path, e.what());
    }
}

// Every source opened before any is read: a source that cannot be opened
// ends the run before anything is written.
std::vector<platform::source_file> open_sources(const std::vector<std::string>& fileNameWithPath) {
    std::vector<platform::source_file> opened_file;
    opened_file.reserve(fileNameWithPath.size());
    for (const auto& source : fileNameWithPath) {
        platform::source_file f = platform::open_source(source);
        if (!f) fail(message::source_not_opened, source, platform::last_system_error());
        opened_file.push_back(std::move(f));
    }
    return opened_file;
}

// Appends the sources to `pdfFM` in order, with one entry each in tocs.
void merge_sources(QPDF& pdfFM, const std::vector<std::string>& fileName,
                   const std::vector<std::string>& fileNameWithPath, std::vector<platform::source_file>& opened_file) {
    merged_form form(pdfFM);
    int page_sum = 1;
    tocs.clear();
    read_ahead ahead(fileNameWithPath, opened_file);
    for (size_t i = 0; i < fileName.size(); ++i) {
        toc_entry entry{1, fileName[i].substr(0, fileName[i].size() - 4), page_sum};
        source_read_ahead early = ahead.take(i);
        platform::set_crash_subject(fileNameWithPath[i]);
        // A document checked ahead is unencrypted, and read_source returns it as it is.
        source_document source =
            read_source(fileName[i], fileNameWithPath[i], std::move(opened_file[i]), std::move(early.reading));
        page_sum += append_source(pdfFM, form, fileName[i], fileNameWithPath[i], source, early.checked,
                                  early.nesting_failure);
        // A source read through a copy comes back as the copy's handle, which takes the source's place.
        opened_file[i] = std::move(source.file);
        tocs.push_back(std::move(entry));
    }
}

// Writes merge.pdf under a temporary name and moves it into place once the
// sources are closed. merge_bookmark.pdf starts with the same bytes: written
// now, alongside, they spare the bookmark pass a copy of the whole file. The
// result is that beginning, or null if it could not be written.
std::unique_ptr<bookmark_base> save_merge_pdf(QPDF& pdfFM, std::vector<platform::source_file>& opened_file) {
    // Large writes: the output can be gigabytes of image data. (glibc takes
    // no size without a buffer.) It outlives the handle, which `out` closes.
    std::vector<char> write_buffer(std::size_t(1) << 20);
    const std::string target = platform::join(new_path, "merge.pdf");
    platform::set_crash_subject(target);
    platform::pending_output out(target);
    std::setvbuf(out.file(), write_buffer.data(), _IOFBF, write_buffer.size());
    auto base = std::make_unique<bookmark_base>(platform::join(new_path, "merge_bookmark.pdf"));
    if (!write_merged(pdfFM, out.file(), base->output.file(), target)) base.reset();
    if (base && std::fflush(out.file()) == 0) base->merged = platform::stamp_of(out.file());
    // An earlier merge.pdf may be one of the sources, and Windows replaces no
    // file that is still open: the sources close before the rename.
    opened_file.clear();
    out.finish();
    return base;
}

}  // namespace

std::unique_ptr<bookmark_base> add_pdf() {
    check_input_folder();
    auto [fileName, fileNameWithPath] = get_all_file_name(path, ".pdf");
    // The handles close together when the pass ends, however it ends.
    std::vector<platform::source_file> opened_file = open_sources(fileNameWithPath);

    // The sources' readers are read on this thread until merge.pdf is written.
    thread_read_buffer read_buffer;
    auto merged = std::make_unique<QPDF>();
    merged->setSuppressWarnings(true);
    merged->emptyPDF();
    merge_sources(*merged, fileName, fileNameWithPath, opened_file);
    share_identical_objects(*merged);
    auto base = save_merge_pdf(*merged, opened_file);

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

}  // namespace sheaf
