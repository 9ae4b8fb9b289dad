#include "merge/output/merged_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFWriter.hh>

#include "merge/common/entry.h"
#include "merge/document/pdfa.h"
#include "platform/bulk_writer.h"
#include "platform/crash_guard.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "shared/failure.h"
#include "shared/messages.h"
#include "shared/progress.h"
#include "shared/run_settings.h"

namespace sheaf {

namespace {

// QPDF's own file output flushes after every stream, a system call each
// time; this one leaves flushing to whoever closes the file, and writes the
// way large outputs are cheapest (platform/bulk_writer.h). It can write every
// byte a second time, into `copy`; should that fail, it stops copying and
// says so. QPDF's writer hands over a token at a time, most a few bytes
// long: they are gathered here first, and the two files take them in pieces
// of `gathered` bytes.
class file_output : public Pipeline {
  public:
    file_output(std::FILE* file, std::FILE* copy, const std::string& target)
        : Pipeline("output file", nullptr),
          file_(file),
          copy_(copy),
          target_(target),
          buffer_(std::make_unique<unsigned char[]>(gathered)) {}
    void write(unsigned char const* data, size_t len) override {
        if (len > gathered - held_) {
            pass_on(buffer_.get(), held_);
            held_ = 0;
            if (len >= gathered) {
                pass_on(data, len);
                return;
            }
        }
        std::memcpy(buffer_.get() + held_, data, len);
        held_ += len;
    }
    void finish() override {}
    // Writes what is still held. False when the copy could not be written.
    bool finish_writing() {
        pass_on(buffer_.get(), held_);
        held_ = 0;
        if (!file_.finish()) fail_writing();
        return copying_ && copy_.finish();
    }

  private:
    static constexpr std::size_t gathered = std::size_t(64) << 10;

    void pass_on(unsigned char const* data, size_t len) {
        if (len == 0) return;
        if (!file_.write(data, len)) fail_writing();
        if (copying_ && !copy_.write(data, len)) copying_ = false;
    }
    [[noreturn]] void fail_writing() {
        throw platform::operation_failed(platform::operation::write_file, target_, platform::last_system_error());
    }

    platform::bulk_writer file_;
    platform::bulk_writer copy_;
    bool copying_ = true;
    const std::string& target_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t held_ = 0;
};

// Whether the merged document may keep its objects in object streams: when
// the version its sources need is 1.5 or later, so that a merge of older
// sources keeps their version, and it claims no PDF/A-1.
bool object_streams_allowed(QPDF& merged, const PDFVersion& version) {
    return !(version < PDFVersion(1, 5)) && pdfa_claim_in(merged).part != "1";
}

// A number of a page's box entry, or 0, as readers take it.
float box_number(QPDFObjectHandle array, int i) {
    auto item = array.getArrayNItems() > i ? array.getArrayItem(i) : null_object();
    return item.isNumber() ? static_cast<float>(item.getNumericValue()) : 0.0f;
}

// A page's entry, or the nearest page tree node's above it that has it.
QPDFObjectHandle inherited(QPDFObjectHandle page, const std::string& key) {
    for (int depth = 0; depth < 32 && page.isDictionary(); ++depth, page = entry(page, "/Parent"))
        if (page.hasKey(key)) return page.getKey(key);
    return null_object();
}

// Where each entry of tocs lands in merge.pdf as `writer` numbered it: the
// first page of its source, or the last page for a source without pages at
// the end; the bookmark pass needs then read no page of merge.pdf. Empty
// when a page did not go into the file.
std::vector<page_target> landings_in(QPDF& merged, QPDFWriter& writer) {
    const std::vector<QPDFObjectHandle>& pages = merged.getAllPages();
    std::vector<page_target> landings;
    if (pages.empty()) return landings;
    for (const toc_entry& t : tocs) {
        QPDFObjectHandle page = pages[std::clamp<std::size_t>(std::size_t(std::max(t.page, 1)), 1, pages.size()) - 1];
        QPDFObjGen written = writer.getRenumberedObjGen(page.getObjGen());
        if (written.getObj() <= 0) return {};
        page_target landing{written.getObj(), written.getGen()};
        auto box_of = [](QPDFObjectHandle array) {
            return page_box{box_number(array, 0), box_number(array, 1), box_number(array, 2), box_number(array, 3)};
        };
        page_box media{0, 0, 612, 792};
        if (auto media_box = inherited(page, "/MediaBox"); media_box.isArray()) media = box_of(media_box);
        auto crop_box = inherited(page, "/CropBox");
        page_box crop = crop_box.isArray() ? box_of(crop_box) : page_box{};
        // As MuPDF reads a number where an integer is wanted.
        auto rotate_value = inherited(page, "/Rotate");
        int rotate = rotate_value.isInteger() ? static_cast<int>(rotate_value.getIntValue())
                     : rotate_value.isReal()  ? static_cast<int>(std::floor(float(rotate_value.getNumericValue()) + 0.5f))
                                              : 0;
        set_visible_corner(landing, media, crop_box.isArray() ? &crop : nullptr, rotate);
        landings.push_back(landing);
    }
    return landings;
}

// Writes the merged document into `out`, and the same bytes into `copy`,
// noting in `base` where the bookmarks land. False when the copy could not
// be written.
bool write_merged(QPDF& pdfFM, const merged_shape& shape, std::FILE* out, bookmark_base& base, const std::string& target) {
    std::FILE* copy = base.output.file();
    try {
        file_output output(out, copy, target);
        QPDFWriter writer(pdfFM);
        writer.setOutputPipeline(&output);
        writer.registerProgressReporter(std::make_shared<QPDFWriter::FunctionProgressReporter>(
            [](int percent) { show_writing("merge.pdf", percent); }));
        // Streams go over as they are: no decoding, no recompression.
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        // The dictionaries and arrays go into object streams when the
        // sources had theirs there, where allowed: compressed at zlib's
        // fastest level (only they and the cross-reference stream are;
        // streams go over as they are). Sources with plain objects keep
        // them: object streams took a fifth more instructions on S, writing
        // them and inflating them again in the bookmark pass.
        Pl_Flate::setCompressionLevel(1);
        writer.setObjectStreamMode(shape.packed && object_streams_allowed(pdfFM, shape.version) ? qpdf_o_generate : qpdf_o_disable);
        // No linearization: QPDF cannot linearize files over 2 GiB.
        writer.setLinearization(false);
        writer.setMinimumPDFVersion(shape.version);
        writer.write();
        base.landings = landings_in(pdfFM, writer);
        return output.finish_writing() && std::fflush(copy) == 0;
    } catch (const platform::operation_failed&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        fail(message::file_not_written, target, e.what());
    }
}

}  // namespace

bool uses_object_streams(QPDF& doc) {
    for (const auto& [object, entry] : doc.getXRefTable())
        if (entry.getType() == 2) return true;
    return false;
}

std::unique_ptr<bookmark_base> save_merge_pdf(QPDF& pdfFM, const merged_shape& shape, std::vector<source>& sources) {
    const std::string target = merged_path();
    platform::set_crash_subject(target);
    platform::pending_output out(target);
    auto base = std::make_unique<bookmark_base>(bookmarked_path());
    if (!write_merged(pdfFM, shape, out.file(), *base, target)) base.reset();
    if (base && std::fflush(out.file()) == 0) base->merged = platform::stamp_of(out.file());
    // Written over while it was read, or not read in full, a source leaves
    // the outputs a mix of old and new bytes, or short of some: neither
    // gets its name.
    for (const source& s : sources) s.file.check_read_whole(s.path);
    // An earlier merge.pdf may be one of the sources, and Windows replaces no
    // file that is still open: the sources close before the rename.
    sources.clear();
    out.finish();
    return base;
}

}  // namespace sheaf
