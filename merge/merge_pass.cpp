#include "merge/merge_pass.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "merge/page_copy.h"
#include "merge/source_finder.h"
#include "merge/source_reader.h"
#include "platform/files.h"
#include "shared/failure.h"
#include "shared/run_settings.h"

namespace sheaf {

namespace {

void check_input_folder() {
    std::vector<platform::folder_entry> ignored;
    if (!platform::list_folder(path, ignored))
        fail("找不到需要合并的文件夹", path.empty() ? "\"\"" : path, "不存在、不是文件夹或无法读取");
}

// QPDF's own file output flushes after every stream, a system call each
// time; this one leaves flushing to whoever closes the file.
class file_output : public Pipeline {
  public:
    explicit file_output(std::FILE* file) : Pipeline("output file", nullptr), file_(file) {}
    void write(unsigned char const* data, size_t len) override {
        if (len > 0 && std::fwrite(data, 1, len, file_) != len) throw std::runtime_error(platform::last_error());
    }
    void finish() override {}

  private:
    std::FILE* file_;
};

// Writes the merged document into `out`, whose file writes through `buffer`.
void write_merged(QPDF& pdfFM, platform::pending_output& out, std::vector<char>& buffer, const std::string& target) {
    try {
        std::setvbuf(out.file(), buffer.data(), _IOFBF, buffer.size());
        file_output output(out.file());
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
    } catch (const std::exception& e) {
        fail("无法写入文件", target, e.what());
    }
}

}  // namespace

void add_pdf() {
    check_input_folder();
    auto [fileName, fileNameWithPath] = get_all_file_name(path, ".pdf");

    // All sources are opened before any is read: a source that cannot be
    // opened ends the run before anything is written. The handles close
    // together when the pass ends, however it ends.
    std::vector<platform::source_file> opened_file;
    opened_file.reserve(fileNameWithPath.size());
    for (const auto& source : fileNameWithPath) {
        platform::source_file f = platform::open_source(source);
        if (!f) {
            std::string why = platform::last_error();
            if (errno == EMFILE || errno == ENFILE) why += "；同时打开的文件过多";
            fail("无法打开PDF文件", source, why);
        }
        opened_file.push_back(std::move(f));
    }

    // The sources' readers may be read until the merged document is written,
    // and go with it: their buffer outlives it.
    source_read_buffer read_buffer;
    auto merged = std::make_unique<QPDF>();
    QPDF& pdfFM = *merged;
    pdfFM.setSuppressWarnings(true);
    pdfFM.emptyPDF();
    merged_form form(pdfFM);
    int page_sum = 1;
    tocs.clear();

    for (size_t i = 0; i < fileName.size(); ++i) {
        toc_entry entry{1, fileName[i].substr(0, fileName[i].size() - 4), page_sum};
        auto source = read_source(fileName[i], fileNameWithPath[i], std::move(opened_file[i]), read_buffer);
        // A protected source comes back as its copy's handle, which takes the source's place.
        opened_file[i] = std::move(source.file);
        try {
            page_sum += append_pages(pdfFM, form, *source.doc);
        } catch (const failure&) {
            throw;
        } catch (const std::exception& e) {
            fail("无法复制页面", fileNameWithPath[i], e.what());
        }
        tocs.push_back(std::move(entry));
    }

    // Large writes: the output can be gigabytes of image data. (glibc takes
    // no size without a buffer.) It outlives the handle, closed below.
    std::vector<char> write_buffer(std::size_t(1) << 20);
    const std::string target = platform::join(new_path, "merge.pdf");
    platform::pending_output out(target);
    write_merged(pdfFM, out, write_buffer, target);
    // An earlier merge.pdf may be one of the sources, and Windows replaces no
    // file that is still open: the sources close before the rename.
    opened_file.clear();
    out.finish();

    // merge.pdf is complete and on disk, and the sources are closed. Taking
    // the merged document apart object by object costs about a tenth of a
    // whole run and frees memory the process gives back anyway when it ends,
    // so it is left to the end of the process on purpose. Nothing reads it
    // again. (A failure above still frees it the ordinary way.)
    static_cast<void>(merged.release());
}

}  // namespace sheaf
