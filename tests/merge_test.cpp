// The merge pass called in-process: entries in tocs and what the merged pages keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "merge/document/uri_base.h"
#include "merge/merge_pass.h"
#include "merge/sources/read_ahead.h"
#include "merge/sources/source.h"
#include "platform/files.h"
#include "shared/run_settings.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using sheaf::toc_entry;

namespace {

void merge(const fs::path& in, const fs::path& out) {
    sheaf::path = in.string();
    sheaf::new_path = out.string();
    fs::create_directories(out);
    sheaf::add_pdf();
}

// A 3-page source whose first page links forward to page 3 and whose last page links back to page 1.
void make_linked_pdf(const fs::path& file) {
    fixtures::make_pdf(file, "l", 3);
    QPDF pdf;
    pdf.processFile(file.string().c_str());
    auto pages = pdf.getAllPages();
    auto link = [&](QPDFObjectHandle from, QPDFObjectHandle to) {
        auto annot = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] >>");
        auto dest = QPDFObjectHandle::newArray();
        dest.appendItem(to);
        dest.appendItem(QPDFObjectHandle::newName("/Fit"));
        annot.replaceKey("/Dest", dest);
        from.replaceKey("/Annots", QPDFObjectHandle::newArray({pdf.makeIndirectObject(annot)}));
    };
    link(pages[0], pages[2]);
    link(pages[2], pages[0]);
    const std::string temporary = file.string() + ".tmp";  // the writer keeps the pointer
    QPDFWriter w(pdf, temporary.c_str());
    w.write();
    fs::rename(file.string() + ".tmp", file);
}

}  // namespace

TEST(MergePass, RecordsOneEntryPerSourceAtItsFirstPage) {
    struct c {
        std::vector<int> pages;
        std::vector<int> starts;
    };
    const c cases[] = {{{3}, {1}}, {{3, 5, 2}, {1, 4, 9}}, {{2, 0, 1}, {1, 3, 3}}};
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        std::vector<toc_entry> expected;
        // One source per nested folder keeps the walk order fixed.
        fs::path folder = dir / "in";
        for (size_t i = 0; i < k.pages.size(); ++i) {
            std::string name = "第" + std::to_string(i + 1) + "章 简介";
            if (k.pages[i] == 0) {
                QPDF empty;
                empty.emptyPDF();
                fs::create_directories(folder);
                QPDFWriter((empty), (folder / (name + ".pdf")).string().c_str()).write();
            } else {
                fixtures::make_pdf(folder / (name + ".pdf"), name, k.pages[i]);
            }
            expected.push_back({1, name, k.starts[i]});
            folder /= "next";
        }
        merge(dir / "in", dir / "out");
        EXPECT_EQ(sheaf::tocs, expected);
        int total = 0;
        for (int p : k.pages) total += p;
        EXPECT_EQ(fixtures::page_count(dir / "out/merge.pdf"), total);
    }
}

TEST(MergePass, LinksWithinASourceLandOnTheirOwnPages) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "in/a.pdf", "a", 2);
    make_linked_pdf(dir / "in/next/linked.pdf");
    merge(dir / "in", dir / "out");

    QPDF merged;
    merged.processFile((dir / "out/merge.pdf").string().c_str());
    auto pages = merged.getAllPages();
    ASSERT_EQ(pages.size(), 5u);
    auto target = [&](size_t page) {
        auto dest = pages[page].getKey("/Annots").getArrayItem(0).getKey("/Dest").getArrayItem(0);
        for (size_t i = 0; i < pages.size(); ++i)
            if (dest.isIndirect() && dest.getObjGen() == pages[i].getObjGen()) return static_cast<int>(i);
        return -1;
    };
    EXPECT_EQ(target(2), 4) << "forward link";
    EXPECT_EQ(target(4), 2) << "backward link";
}

// The second thread stays a fixed number of sources ahead of the merge,
// however far behind the merge falls: here it takes none until the reader
// has stopped, then one at a time.
TEST(ReadAhead, HoldsAtMostItsLimitOfPreparedSources) {
    fixtures::temp_folder dir;
    std::vector<sheaf::source> sources;
    for (int i = 0; i < 7; ++i) {
        const fs::path file = dir / ("s" + std::to_string(i) + ".pdf");
        fixtures::make_pdf(file, "s", 1);
        sources.push_back({file.string(), file.filename().string(), sheaf::source_handle(file.string()),
                           nullptr, sheaf::source::origin::source});
    }
    const std::size_t limit = 3;
    auto prepared = [&] {
        return static_cast<std::size_t>(
            std::count_if(sources.begin(), sources.end(), [](const sheaf::source& s) { return s.doc != nullptr; }));
    };
    sheaf::read_ahead ahead(sources, limit);
    ahead.wait_until_idle();
    EXPECT_EQ(ahead.held(), limit);
    EXPECT_EQ(prepared(), limit);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        EXPECT_NE(ahead.take(i).doc, nullptr) << i;
        ahead.wait_until_idle();
        EXPECT_EQ(ahead.held(), std::min(limit, sources.size() - i - 1)) << i;
        EXPECT_EQ(prepared(), std::min(i + 1 + limit, sources.size())) << i;
    }
}

TEST(MergePass, RelativeAddressesResolveAsBrowsersResolveThem) {
    // RFC 3986, section 5.4, against its base "http://a/b/c/d;p?q".
    std::vector<std::pair<std::string, std::string>> cases = {
        {"g", "http://a/b/c/g"},      {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},    {"/g", "http://a/g"},
        {"//g", "http://g"},          {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},  {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},  {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},   {".", "http://a/b/c/"},
        {"..", "http://a/b/"},        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},       {"../../../g", "http://a/g"},
        {"g/../h", "http://a/b/c/h"}, {"mailto:x@y.z", "mailto:x@y.z"},
    };
    for (auto& [reference, absolute] : cases)
        EXPECT_EQ(sheaf::absolute_uri("http://a/b/c/d;p?q", reference), absolute) << reference;
    EXPECT_EQ(sheaf::absolute_uri("https://example.com", "doc.html"), "https://example.com/doc.html");
}
