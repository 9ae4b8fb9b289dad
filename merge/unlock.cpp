#include "merge/unlock.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/files.h"
#include "shared/failure.h"
#include "shared/scratch.h"

namespace sheaf {

namespace {

// A new file in this run's folder of copies named after the source, or
// "<stem> (2).pdf" and so on for a second source of the same bare name (in
// another subfolder); "2.pdf" and so on when such a name grows too long.
std::pair<std::FILE*, std::string> create_copy_file(const std::string& name) {
    const std::string folder = scratch_copy_folder();
    auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ending = dot == std::string::npos ? std::string() : name.substr(dot);
    bool short_names = false;
    for (int n = 1; n <= 10000; ++n) {
        std::string number = std::to_string(n);
        std::string bare = n == 1 ? name : short_names ? number + ending : stem + " (" + number + ")" + ending;
        std::string copy = platform::join(folder, bare);
        if (std::FILE* f = platform::create_private_file(copy)) {
            remember_scratch_file(copy);
            return {f, copy};
        }
        if (errno == ENAMETOOLONG && n > 1 && !short_names) {
            short_names = true;
            --n;
            continue;
        }
        if (errno != EEXIST) fail("无法在临时文件夹中创建副本", copy, platform::last_error());
    }
    fail("无法在临时文件夹中创建副本", platform::join(folder, name), "同名文件过多");
}

// QPDF's own stdio output ignores a failed flush: a full disk would leave a
// truncated copy that only fails later, when read. Every write is checked here.
class checked_file_output : public Pipeline {
  public:
    explicit checked_file_output(std::FILE* file) : Pipeline("decrypted copy", nullptr), file_(file) {}
    void write(unsigned char const* data, size_t len) override {
        if (len > 0 && std::fwrite(data, 1, len, file_) != len) throw std::runtime_error(platform::last_error());
    }
    void finish() override {
        if (std::fflush(file_) != 0) throw std::runtime_error(platform::last_error());
    }

  private:
    std::FILE* file_;
};

void write_unencrypted(QPDF& doc, std::FILE* f) {
    checked_file_output output(f);
    QPDFWriter writer(doc);
    writer.setOutputPipeline(&output);
    writer.setPreserveEncryption(false);
    // Decrypted, but otherwise the streams go over as they are.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.write();
}

}  // namespace

std::string write_unlocked_copy(QPDF& doc, const std::string& name, const std::string& source_path) {
    auto [f, copy] = create_copy_file(name);
    std::string why;
    try {
        write_unencrypted(doc, f);
    } catch (const QPDFExc& e) {
        why = e.getMessageDetail();
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (std::fclose(f) != 0 && why.empty()) why = platform::last_error();
    if (!why.empty()) {
        // No truncated copy stays behind, and the line names the source it was for.
        drop_scratch_file(copy);
        fail("无法写入未加密的副本", source_path, why);
    }
    return copy;
}

}  // namespace sheaf
