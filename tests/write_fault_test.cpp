// Writes that fail for real: a file-size limit (RLIMIT_FSIZE, with SIGXFSZ
// ignored, so write() returns EFBIG as on a full disk) hits each of the
// files a run writes. The line names the file that could not be written and
// nothing partial stays behind.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <filesystem>
#include <random>
#include <set>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "support/fixtures.h"

namespace fs = std::filesystem;
using fixtures::answers;
using fixtures::run_sheaf;

namespace {

// fixtures::make_pdf's document with `padding` bytes of noise on its first
// page (an image it never draws), stored uncompressed; protected with the
// password when one is given.
void make_padded_pdf(const fs::path& file, const std::string& label, size_t padding, const std::string& password = "") {
    fixtures::make_pdf(file, label, 1);
    std::string plain = fixtures::read_file(file);
    QPDF pdf;
    pdf.processMemoryFile("plain", plain.data(), plain.size());
    std::string noise(padding, '\0');
    std::mt19937 random(7);
    for (auto& c : noise) c = static_cast<char>(random());
    auto image = QPDFObjectHandle::newStream(&pdf, noise);
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(static_cast<long long>(padding)));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    auto xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Pad", image);
    page.getKey("/Resources").replaceKey("/XObject", xobjects);
    const std::string out = file.string();
    QPDFWriter w(pdf, out.c_str());
    w.setCompressStreams(false);
    if (!password.empty())
        w.setR6EncryptionParameters(password.c_str(), "owner", true, true, true, true, true, false, qpdf_r3p_full,
                                    true);
    w.write();
}

// Runs sheaf with every file it writes limited to `limit` bytes.
fixtures::run_result run_with_file_size_limit(const fs::path& cwd, rlim_t limit) {
    // Ignored, the signal leaves the failing write to return EFBIG; the child
    // inherits both the limit and the ignored signal.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &limited);
    auto r = run_sheaf(cwd, answers("in", "out", "secret"));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    return r;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    if (fs::exists(folder))
        for (auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST(WriteFaults, EachFileThatCannotBeWrittenIsNamedAndNothingPartialStays) {
    struct c {
        const char* what;
        bool protected_source;
        const char* named;                     // in the failure line
        std::set<std::string> left_in_output;  // what the output folder holds afterwards
    };
    const c cases[] = {
        {"the decrypted copy", true, "big.pdf", {}},
        {"merge.pdf", false, "out/merge.pdf", {}},
        {"merge_bookmark.pdf", false, "out/merge_bookmark.pdf", {"merge.pdf"}},
    };
    const size_t padding = 400 * 1024;
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
        make_padded_pdf(dir / "in/big.pdf", "big", padding, k.protected_source ? "secret" : "");
        rlim_t limit = padding / 2;
        if (k.named == std::string("out/merge_bookmark.pdf")) {
            // merge_bookmark.pdf is merge.pdf and an update after it: a limit
            // just above merge.pdf's size stops only the second file.
            auto first = run_sheaf(dir.root, answers("in", "out"));
            ASSERT_EQ(first.status, 0) << first.err;
            limit = fs::file_size(dir / "out/merge.pdf") + 1;
            fs::remove_all(dir / "out");
        }
        auto r = run_with_file_size_limit(dir.root, limit);
        EXPECT_EQ(r.status, 1) << k.what;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << k.what << ": " << r.err;
        EXPECT_NE(r.err.find(fixtures::as_program_writes(k.named)), std::string::npos) << k.what << ": " << r.err;
        EXPECT_EQ(names_in(dir / "out"), k.left_in_output) << k.what;
        EXPECT_FALSE(fs::exists(dir / "temp")) << k.what << ": no copy, truncated or whole, stays";
    }
}
