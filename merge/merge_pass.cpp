#include "merge/merge_pass.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <vector>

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

// Every source handle, closed together when the pass ends, however it ends.
struct open_files {
    std::vector<std::FILE*> handles;
    void close_all() {
        for (auto*& f : handles) {
            if (f) std::fclose(f);
            f = nullptr;
        }
    }
    ~open_files() { close_all(); }
};

void check_input_folder() {
    std::vector<platform::folder_entry> ignored;
    if (!platform::list_folder(path, ignored))
        fail("找不到需要合并的文件夹", path.empty() ? "\"\"" : path, "不存在、不是文件夹或无法读取");
}

// Writes the merged document under a temporary name; the caller moves it into place.
platform::pending_output write_merged(QPDF& pdfFM, const std::string& target) {
    auto out = platform::begin_output(target);
    try {
        QPDFWriter writer(pdfFM);
        writer.setOutputFile(target.c_str(), out.file, false);
        // Streams go over as they are: no decoding, no recompression.
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
    } catch (const std::exception& e) {
        platform::abandon_output(out);
        fail("无法写入文件", target, e.what());
    }
    return out;
}

}  // namespace

void add_pdf() {
    check_input_folder();
    auto [fileName, fileNameWithPath] = get_all_file_name(path, ".pdf");

    // All sources are opened before any is read: a source that cannot be
    // opened ends the run before anything is written.
    open_files opened_file;
    opened_file.handles.reserve(fileNameWithPath.size());
    for (const auto& source : fileNameWithPath) {
        std::FILE* f = platform::open_read(source);
        if (!f) {
            std::string why = platform::last_error();
            if (errno == EMFILE || errno == ENFILE) why += "；同时打开的文件过多";
            fail("无法打开PDF文件", source, why);
        }
        opened_file.handles.push_back(f);
    }

    QPDF pdfFM;
    pdfFM.setSuppressWarnings(true);
    pdfFM.emptyPDF();
    int page_sum = 1;
    tocs.clear();

    for (size_t i = 0; i < fileName.size(); ++i) {
        toc_entry entry{1, fileName[i].substr(0, fileName[i].size() - 4), page_sum};
        auto doc = read_source(fileName[i], fileNameWithPath[i], opened_file.handles[i]);
        try {
            page_sum += append_pages(pdfFM, *doc);
        } catch (const failure&) {
            throw;
        } catch (const std::exception& e) {
            fail("无法复制页面", fileNameWithPath[i], e.what());
        }
        tocs.push_back(std::move(entry));
    }

    auto out = write_merged(pdfFM, platform::join(new_path, "merge.pdf"));
    // An earlier merge.pdf may be one of the sources, and Windows replaces no
    // file that is still open: the sources close before the rename.
    opened_file.close_all();
    platform::finish_output(out);
}

}  // namespace sheaf
