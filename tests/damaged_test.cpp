// Damaged sources: every page of a source that some library can read enters
// merge.pdf, in order, and a source that none can read ends the run with one
// line naming it. Never a run that succeeds with pages missing or wrong.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/mupdf_view.h"
#include "support/pdf_objects.h"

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
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
            " /Contents " +
            std::to_string(page + 1) + " 0 R " + page_extra + " >>");
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
        kids += std::to_string(page) + " 0 R ";
    }
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + (count.empty() ? std::to_string(pages) : count) + " >>";
    return objects;
}

std::string marked(const std::string& label, int pages) {
    return fixtures::pdf_from_objects(marked_objects(label, pages));
}

// Everything from the last occurrence of `from` up to the last one of `to` cut out.
std::string cut(std::string bytes, const std::string& from, const std::string& to) {
    auto start = bytes.rfind(from);
    auto end = to.empty() ? bytes.size() : bytes.rfind(to);
    return bytes.erase(start, end - start);
}

// The file up to the object whose body holds `text`.
std::string cut_before_object_with(const std::string& bytes, const std::string& text) {
    auto object = bytes.rfind("\nendobj\n", bytes.find(text)) + 8;
    return bytes.substr(0, object);
}

std::string replaced(std::string bytes, const std::string& old_text, const std::string& new_text) {
    auto at = bytes.find(old_text);
    if (at == std::string::npos) throw std::logic_error("no " + old_text);
    return bytes.replace(at, old_text.size(), new_text);
}

// The hex string after `key` (as QPDF writes /O and /U) cut to its first five bytes.
std::string shortened(std::string bytes, const std::string& key) {
    auto start = bytes.find(key + " <") + key.size() + 2;
    return bytes.replace(start, bytes.find('>', start) - start, "0102030405");
}

std::string pointing_nowhere(const std::string& bytes) {
    return cut(bytes, "startxref\n", "") + "startxref\n999999\n%%EOF\n";
}

// `bytes` written again by QPDF: encrypted (AES-256) for the user password
// `user`, or else with its objects in object streams and a cross-reference stream.
std::string rewritten(const std::string& bytes, const std::string& user = "") {
    QPDF pdf;
    pdf.processMemoryFile("source", bytes.data(), bytes.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setStaticID(true);
    if (user.empty()) {
        writer.setObjectStreamMode(qpdf_o_generate);
    } else {
        writer.setObjectStreamMode(qpdf_o_disable);  // the page tree stays readable text
        writer.setR6EncryptionParameters(user.c_str(), "owner", true, true, true, true, true, false, qpdf_r3p_full,
                                         true);
    }
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// `bytes` written again by QPDF, linearized, with the catalog's reference
// blanked out of its trailers: QPDF opens such a file, and fails on it only
// once its pages are read. MuPDF finds the catalog when it repairs the file.
std::string linearized_without_root(const std::string& bytes) {
    QPDF pdf;
    pdf.processMemoryFile("source", bytes.data(), bytes.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setStaticID(true);
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setLinearization(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    std::string out(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    for (auto at = out.find("/Root "); at != std::string::npos; at = out.find("/Root ", at)) {
        auto end = out.find(" R", at) + 2;
        out.replace(at, end - at, end - at, ' ');
    }
    return out;
}

const std::string password = "pw";
const std::string twenty_digits = "12345678901234567890";

struct damage {
    const char* what;
    std::function<std::string()> bytes;  // of a source "b" with 3 pages
    const char* failure;                 // the start of the failure line, or "" when it merges
};

const damage damages[] = {
    {"truncated after the last page", [] { return cut(marked("b", 3), "\nxref\n", ""); }, ""},
    {"cross-reference offsets shifted", [] { return fixtures::pdf_from_objects(marked_objects("b", 3), true); }, ""},
    {"trailer removed", [] { return cut(marked("b", 3), "trailer\n", "startxref\n"); }, ""},
    {"startxref pointing nowhere", [] { return pointing_nowhere(marked("b", 3)); }, ""},
    {"garbage before the header", [] { return repeat("garbage ", 100) + "\n" + marked("b", 3); }, ""},
    {"cross-reference stream, startxref pointing nowhere", [] { return pointing_nowhere(rewritten(marked("b", 3))); },
     ""},
    {"100,000 nested arrays in a page dictionary",
     [] {
         return fixtures::pdf_from_objects(
             marked_objects("b", 3, "/Deep " + repeat("[", 100000) + repeat("]", 100000)));
     },
     "无法完整读取PDF文件「"},
    {"100,000 nested dictionaries in a page dictionary",
     [] {
         return fixtures::pdf_from_objects(
             marked_objects("b", 3, "/Deep " + repeat("<< /A ", 100000) + repeat(">> ", 100000)));
     },
     "无法完整读取PDF文件「"},
    {"a 20-digit /Count", [] { return fixtures::pdf_from_objects(marked_objects("b", 3, "", twenty_digits)); }, ""},
    {"protected, a 20-digit /Count",
     [] { return replaced(rewritten(marked("b", 3), password), "/Count 3", "/Count " + twenty_digits); }, ""},
    {"protected by another password, a 20-digit /Count",
     [] { return replaced(rewritten(marked("b", 3), "other"), "/Count 3", "/Count " + twenty_digits); },
     "密码错误，无法打开受保护的PDF文件「"},
    {"protected, 5-byte /O and /U",
     [] { return shortened(shortened(rewritten(marked("b", 3), password), "/O"), "/U"); }, "无法读取PDF文件「"},
    // Without its trailer the file no longer says it is encrypted: its
    // strings and streams must not pass for plain ones.
    {"protected, trailer removed", [] { return cut(rewritten(marked("b", 3), password), "trailer", "startxref\n"); },
     "无法读取PDF文件「"},
    // Cut short before its encryption dictionary, the file does not say it
    // is encrypted any more: its strings and streams must not pass for plain ones.
    {"protected, cut short after the pages",
     [] { return cut_before_object_with(rewritten(marked("b", 3), password), "/Filter /Standard"); },
     "无法完整读取PDF文件「"},
    {"linearized, no catalog in its trailers, startxref pointing nowhere",
     [] { return pointing_nowhere(linearized_without_root(marked("b", 3))); }, ""},
    {"no PDF at all", [] { return std::string("%PDF-1.4\nthis is not a PDF at all\n"); }, "无法读取PDF文件「"},
};

// a good, b rescued, c protected and rescued with the typed password, then
// d that no library reads, when `hopeless`, and e good.
void make_mixed_folder(const fs::path& in, bool hopeless) {
    fixtures::make_pdf(in / "a.pdf", "a", 2);
    fixtures::write_file(in / "sub/b.pdf", cut(marked("b", 3), "trailer\n", "startxref\n"));
    fixtures::write_file(in / "sub/sub/c.pdf",
                         replaced(rewritten(marked("c", 2), password), "/Count 2", "/Count " + twenty_digits));
    if (hopeless)
        fixtures::write_file(
            in / "sub/sub/sub/d.pdf",
            fixtures::pdf_from_objects(marked_objects("d", 1, "/Deep " + repeat("[", 100000) + repeat("]", 100000))));
    fixtures::make_pdf(in / "sub/sub/sub/sub/e.pdf", "e", 1);
}

}  // namespace

TEST(Damaged, EachSourceMergesWithEveryPageOrEndsTheRunNamingIt) {
    for (const auto& k : damages) {
        fixtures::temp_folder dir;
        // Between two good sources, one folder deeper each: a, b, c is the walk order.
        fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
        fixtures::write_file(dir / "in/sub/b.pdf", k.bytes());
        fixtures::make_pdf(dir / "in/sub/sub/c.pdf", "c", 2);
        auto r = run_sheaf(dir.root, answers("in", "out", password));
        if (std::string(k.failure).empty()) {
            ASSERT_EQ(r.status, 0) << k.what << ": " << r.err;
            EXPECT_EQ(r.err, "") << k.what;
            EXPECT_EQ(fixtures::page_markers(dir / "out/merge.pdf"),
                      concat({markers("a", 1), markers("b", 3), markers("c", 2)}))
                << k.what;
            EXPECT_EQ(fixtures::page_markers(dir / "out/merge_bookmark.pdf"),
                      fixtures::page_markers(dir / "out/merge.pdf"))
                << k.what;
            EXPECT_FALSE(fs::exists(dir / "temp")) << k.what << ": a repaired copy goes with the scratch folder";
        } else {
            EXPECT_EQ(r.status, 1) << k.what;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << k.what << ": " << r.err;
            EXPECT_NE(r.err.find(k.failure + fixtures::as_program_writes("in/sub/b.pdf") + "」"), std::string::npos)
                << k.what << ": " << r.err;
            EXPECT_FALSE(fs::exists(dir / "out/merge.pdf")) << k.what;
        }
    }
}

TEST(Damaged, OnlyTheSourceNoLibraryReadsIsNamedAndWithoutItAllPagesMerge) {
    fixtures::temp_folder dir;
    make_mixed_folder(dir / "in", true);
    auto r = run_sheaf(dir.root, answers("in", "out", password));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("无法完整读取PDF文件「" + fixtures::as_program_writes("in/sub/sub/sub/d.pdf")),
              std::string::npos)
        << r.err;
    for (const char* other : {"in/a.pdf", "in/sub/b.pdf", "in/sub/sub/c.pdf", "in/sub/sub/sub/sub/e.pdf"})
        EXPECT_EQ(r.err.find(fixtures::as_program_writes(other)), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out/merge.pdf"));

    fixtures::temp_folder without;
    make_mixed_folder(without / "in", false);
    r = run_sheaf(without.root, answers("in", "out", password));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto pages = concat({markers("a", 2), markers("b", 3), markers("c", 2), markers("e", 1)});
    EXPECT_EQ(fixtures::page_markers(without / "out/merge.pdf"), pages);
    EXPECT_EQ(fixtures::page_markers(without / "out/merge_bookmark.pdf"), pages);
    std::vector<fixtures::outline_seen> one_each = {
        {1, "a", 1, "", false}, {1, "b", 3, "", false}, {1, "c", 6, "", false}, {1, "e", 8, "", false}};
    EXPECT_EQ(fixtures::outline_of(without / "out/merge_bookmark.pdf"), one_each);
    EXPECT_FALSE(fs::exists(without / "temp")) << "the repaired and decrypted copies go with the scratch folder";
}

// Sources are read ahead of the merge, on a second thread: when two fail,
// the line still names the first in walk order, whichever was read first.
TEST(Damaged, OfTwoFailingSourcesTheFirstInWalkOrderIsNamed) {
    // Protected by another password: only the merge itself reads it.
    const auto locked = [] { return rewritten(marked("x", 1), "other"); };
    // Arrays nested 30,000 deep through references: refused once read.
    const auto deep = [] {
        auto objects = marked_objects("x", 1, "/Chain 6 0 R");
        for (int i = 0; i < 30000; ++i)
            objects.push_back(i + 1 < 30000 ? "[" + std::to_string(objects.size() + 2) + " 0 R]" : "[]");
        return fixtures::pdf_from_objects(objects);
    };
    // Before them a protected source that opens: the merge spends a while on
    // its decrypted copy, and reading ahead gets past both meanwhile.
    const std::string opens = rewritten(marked("p", 3000), password);
    struct order {
        std::function<std::string()> first, second;
        const char* line;  // the start of the line, up to the path of the first
    };
    for (const order& o :
         {order{locked, deep, "密码错误，无法打开受保护的PDF文件「"}, order{deep, locked, "PDF文件「"}}) {
        SCOPED_TRACE(o.line);
        fixtures::temp_folder dir;
        fixtures::write_file(dir / "in/p.pdf", opens);
        fixtures::write_file(dir / "in/sub/first.pdf", o.first());
        fixtures::write_file(dir / "in/sub/sub/second.pdf", o.second());
        auto r = run_sheaf(dir.root, answers("in", "out", password));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(o.line + fixtures::as_program_writes("in/sub/first.pdf") + "」"), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir / "out/merge.pdf"));
    }
}
