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
using fixtures::names_in;
using fixtures::run_sheaf;

namespace {}  // namespace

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
        fixtures::make_padded_pdf(dir / "in/big.pdf", "big", padding, k.protected_source ? "secret" : "");
        rlim_t limit = padding / 2;
        if (k.named == std::string("out/merge_bookmark.pdf")) {
            // merge_bookmark.pdf is merge.pdf and an update after it: a limit
            // just above merge.pdf's size stops only the second file.
            auto first = run_sheaf(dir.root, answers("in", "out"));
            ASSERT_EQ(first.status, 0) << first.err;
            limit = fs::file_size(dir / "out/merge.pdf") + 1;
            fs::remove_all(dir / "out");
        }
        auto r = fixtures::run_with_file_size_limit(dir.root, answers("in", "out", "secret"), limit);
        EXPECT_EQ(r.status, 1) << k.what;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << k.what << ": " << r.err;
        EXPECT_NE(r.err.find(fixtures::as_program_writes(k.named)), std::string::npos) << k.what << ": " << r.err;
        EXPECT_EQ(names_in(dir / "out"), k.left_in_output) << k.what;
        EXPECT_FALSE(fs::exists(dir / "temp")) << k.what << ": no copy, truncated or whole, stays";
    }
}
