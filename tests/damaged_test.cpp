// Damaged sources: every page of a source that some library can read enters
// merge.pdf, in order, and a source that none can read ends the run with one
// line naming it. Never a run that succeeds with pages missing or wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/rich_fixtures.h"

namespace fs = std::filesystem;
using fixtures::answers;
using fixtures::concat;
using fixtures::markers;
using fixtures::run_sheaf;

namespace {

std::string repeat(const std::string& s, int times) {
    std::string out;
    out.reserve(s.size() * times);
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// The objects of a document whose page i shows "<label> p<i>", as make_pdf's
// do; `page_extra` goes into every page dictionary, `count` replaces the
// page tree's /Count.
std::vector<std::string> marked_objects(const std::string& label, int pages, const std::string& page_extra = "",
                                        const std::string& count = "") {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int i = 1; i <= pages; ++i) {
        int page = static_cast<int>(objects.size()) + 1;
        std::string text = "BT /F1 24 Tf 72 720 Td (" + label + " p" + std::to_string(i) + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
                          " /Contents " + std::to_string(page + 1) + " 0 R " + page_extra + " >>");
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
        kids += std::to_string(page) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + (count.empty() ? std::to_string(pages) : count) + " >>";
    return objects;
}

std::string marked(const std::string& label, int pages) { return fixtures::pdf_from_objects(marked_objects(label, pages)); }

// Everything from the last occurrence of `from` up to the last one of `to` cut out.
std::string cut(std::string bytes, const std::string& from, const std::string& to) {
    auto start = bytes.rfind(from);
    auto end = to.empty() ? bytes.size() : bytes.rfind(to);
    return bytes.erase(start, end - start);
}

struct damage {
    const char* what;
    std::function<std::string()> bytes;  // of a source "b" with 3 pages
    const char* failure;                 // the start of the failure line, or "" when it merges
};

const damage damages[] = {
    {"truncated after the last page", [] { return cut(marked("b", 3), "xref\n", ""); }, ""},
    {"cross-reference offsets shifted", [] { return fixtures::pdf_from_objects(marked_objects("b", 3), true); }, ""},
    {"trailer removed", [] { return cut(marked("b", 3), "trailer\n", "startxref\n"); }, "无法读取PDF文件「"},
    {"startxref pointing nowhere",
     [] { return cut(marked("b", 3), "startxref\n", "") + "startxref\n999999\n%%EOF\n"; }, ""},
    {"garbage before the header", [] { return repeat("garbage ", 100) + "\n" + marked("b", 3); }, ""},
    {"100,000 nested arrays in a page dictionary",
     [] {
         return fixtures::pdf_from_objects(marked_objects("b", 3, "/Deep " + repeat("[", 100000) + repeat("]", 100000)));
     },
     "无法完整读取PDF文件「"},
    {"100,000 nested dictionaries in a page dictionary",
     [] {
         return fixtures::pdf_from_objects(
             marked_objects("b", 3, "/Deep " + repeat("<< /A ", 100000) + repeat(">> ", 100000)));
     },
     "无法完整读取PDF文件「"},
    {"a 20-digit /Count", [] { return fixtures::pdf_from_objects(marked_objects("b", 3, "", "12345678901234567890")); },
     "无法完整读取PDF文件「"},
    {"no PDF at all", [] { return std::string("%PDF-1.4\nthis is not a PDF at all\n"); }, "无法读取PDF文件「"},
};

}  // namespace

TEST(Damaged, EachSourceMergesWithEveryPageOrEndsTheRunNamingIt) {
    for (const auto& k : damages) {
        fixtures::temp_folder dir;
        // Between two good sources, one folder deeper each: a, b, c is the walk order.
        fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
        fixtures::write_file(dir / "in/sub/b.pdf", k.bytes());
        fixtures::make_pdf(dir / "in/sub/sub/c.pdf", "c", 2);
        auto r = run_sheaf(dir.root, answers("in", "out"));
        if (std::string(k.failure).empty()) {
            ASSERT_EQ(r.status, 0) << k.what << ": " << r.err;
            EXPECT_EQ(r.err, "") << k.what;
            EXPECT_EQ(fixtures::page_markers(dir / "out/merge.pdf"), concat({markers("a", 1), markers("b", 3), markers("c", 2)}))
                << k.what;
            EXPECT_EQ(fixtures::page_markers(dir / "out/merge_bookmark.pdf"), fixtures::page_markers(dir / "out/merge.pdf"))
                << k.what;
        } else {
            EXPECT_EQ(r.status, 1) << k.what;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << k.what << ": " << r.err;
            EXPECT_NE(r.err.find(k.failure + fixtures::as_program_writes("in/sub/b.pdf") + "」"), std::string::npos)
                << k.what << ": " << r.err;
            EXPECT_FALSE(fs::exists(dir / "out/merge.pdf")) << k.what;
        }
    }
}
