// The bookmark pass: merge_bookmark.pdf is merge.pdf plus one top-level item
// per source, readable by every reader at every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "bookmarks/bookmark_pass.h"
#include "merge/merge_pass.h"
#include "shared/failure.h"
#include "shared/run_settings.h"
#include "support/fixtures.h"
#include "support/mupdf_view.h"
#include "support/rich_fixtures.h"

namespace fs = std::filesystem;
using fixtures::go;
using fixtures::outline_seen;

namespace {

// An outline item as QPDF reads it: a second reader besides MuPDF.
struct item_read {
    int level;
    std::string title;
    int page;                  // 1-based, 0 without a destination
    std::vector<double> view;  // the /XYZ left and top
    bool operator==(const item_read&) const = default;
};

void read_items(std::vector<QPDFOutlineObjectHelper> items, int level, QPDFPageDocumentHelper& pages,
                std::vector<item_read>& out) {
    auto all = pages.getAllPages();
    for (auto& item : items) {
        item_read seen{level, item.getTitle(), 0, {}};
        auto dest = item.getObjectHandle().getKey("/Dest");
        if (dest.isArray() && dest.getArrayNItems() == 5 && dest.getArrayItem(1).isNameAndEquals("/XYZ")) {
            for (size_t i = 0; i < all.size(); ++i)
                if (all[i].getObjectHandle().getObjGen() == dest.getArrayItem(0).getObjGen()) seen.page = int(i) + 1;
            seen.view = {dest.getArrayItem(2).getNumericValue(), dest.getArrayItem(3).getNumericValue()};
        }
        out.push_back(seen);
        read_items(item.getKids(), level + 1, pages, out);
    }
}

std::vector<item_read> items_of(const fs::path& file) {
    auto pdf = fixtures::read_pdf(file);
    QPDFOutlineDocumentHelper outline(*pdf);
    QPDFPageDocumentHelper pages(*pdf);
    std::vector<item_read> out;
    read_items(outline.getTopLevelOutlines(), 1, pages, out);
    return out;
}

// The items a reader lists when the outline opens: each item from `first` on,
// and the kids of those open (a /Count above 0).
int items_shown(QPDFObjectHandle first) {
    int shown = 0;
    for (auto item = first; item.isDictionary(); item = item.getKey("/Next")) {
        ++shown;
        auto count = item.getKey("/Count");
        if (count.isInteger() && count.getIntValue() > 0) shown += items_shown(item.getKey("/First"));
    }
    return shown;
}

// The outline root's /Count says how many items a reader lists on opening it.
void expect_outline_count_right(const fs::path& file) {
    auto pdf = fixtures::read_pdf(file);
    auto outlines = pdf->getRoot().getKey("/Outlines");
    if (!outlines.isDictionary()) return;  // no outline, nothing to count
    auto count = outlines.getKey("/Count");
    EXPECT_EQ(count.isInteger() ? count.getIntValue() : 0, items_shown(outlines.getKey("/First")));
}

// qpdf, MuPDF and poppler find nothing to repair or warn about (poppler
// calls a document without pages an error, so it is asked only about others),
// and the outline's count is right.
void expect_readers_accept(const fs::path& file, bool has_pages = true) {
    expect_outline_count_right(file);
    std::string quoted = "'" + file.string() + "'";
    EXPECT_EQ(fixtures::command_output("mutool show " + quoted + " trailer 2>&1 >/dev/null"), "");
    std::string qpdf = fixtures::command_output("qpdf --check " + quoted + " 2>&1");
    EXPECT_NE(qpdf.find("No syntax or stream encoding errors found"), std::string::npos) << qpdf;
    EXPECT_EQ(qpdf.find("WARNING"), std::string::npos) << qpdf;
    if (has_pages) EXPECT_EQ(fixtures::command_output("pdfinfo " + quoted + " 2>&1 >/dev/null"), "");
}

bool starts_with_bytes_of(const fs::path& whole, const fs::path& prefix) {
    std::string a = fixtures::read_file(whole), b = fixtures::read_file(prefix);
    return a.size() > b.size() && a.compare(0, b.size(), b) == 0;
}

// Runs the pass directly on `folder`/merge.pdf with the given entries.
void bookmark(const fs::path& folder, std::vector<sheaf::toc_entry> entries) {
    sheaf::new_path = folder.string();
    sheaf::tocs = std::move(entries);
    sheaf::add_page_index();
}

// Rewrites a PDF with QPDF, in the given cross-reference style.
void rewrite(const fs::path& from, const fs::path& to, qpdf_object_stream_e streams) {
    QPDF pdf;
    pdf.processFile(from.string().c_str());
    const std::string target = to.string();  // the writer keeps the pointer
    QPDFWriter writer(pdf, target.c_str());
    writer.setObjectStreamMode(streams);
    writer.setStaticID(true);
    writer.write();
}

}  // namespace

TEST(Bookmarks, OneItemPerSourceOpensItsFirstPageAndTheRestStaysAsMerged) {
    fixtures::temp_folder dir;
    // Each source one folder deeper, so walk order is certain.
    fixtures::make_pdf(dir / "in/intro.pdf", "intro", 2);
    fixtures::make_pdf(dir / "in/1/body.pdf", "body", 4);
    fixtures::make_pdf(dir / "in/1/2/第1章 简介.pdf", "c", 1);
    fixtures::make_pdf(dir / "in/1/2/3/a.b.pdf", "d", 1);
    fixtures::make_pdf(dir / "in/1/2/3/4/尾声 (空).pdf", "e", 0);
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, fixtures::prompts);
    EXPECT_EQ(r.err, "");

    fs::path merged = dir / "out/merge.pdf", bookmarked = dir / "out/merge_bookmark.pdf";
    std::vector<double> top_left = {0, 792};
    std::vector<item_read> expected = {
        {1, "intro", 1, top_left}, {1, "body", 3, top_left},      {1, "第1章 简介", 7, top_left},
        {1, "a.b", 8, top_left},   {1, "尾声 (空)", 8, top_left},  // no pages of its own: the last page
    };
    EXPECT_EQ(items_of(bookmarked), expected);
    std::vector<outline_seen> seen = {{1, "intro", 1, "", false},
                                      {1, "body", 3, "", false},
                                      {1, "第1章 简介", 7, "", false},
                                      {1, "a.b", 8, "", false},
                                      {1, "尾声 (空)", 8, "", false}};
    EXPECT_EQ(fixtures::outline_of(bookmarked), seen);
    EXPECT_TRUE(fixtures::outline_of(merged).empty());
    EXPECT_EQ(fixtures::page_markers(bookmarked), fixtures::page_markers(merged));
    EXPECT_TRUE(starts_with_bytes_of(bookmarked, merged)) << "merge.pdf's bytes, then an update";
    expect_readers_accept(bookmarked);
}

TEST(Bookmarks, FileNamesThatAreNotUtf8GiveReadableTitles) {
    if (!fixtures::emulator().empty()) GTEST_SKIP() << "Windows names are always Unicode";
    struct c {
        std::string name;  // bytes on disk, without ".pdf"
        std::string title;
    };
    const c cases[] = {
        {"\xb5\xda\x31\xd5\xc2\x20\xbc\xf2\xbd\xe9", "第1章 简介"},  // GBK, from an archive made on Windows
        {"a\xff b \xe4\xb8\xad", "a\uFFFD b 中"},                    // neither: the valid parts stay
    };
    fixtures::temp_folder dir;
    std::string folder = "in";
    std::vector<outline_seen> expected;
    for (const auto& k : cases) {
        // Each source one folder deeper, so walk order is certain.
        folder += "/1";
        fixtures::make_pdf(dir / (folder + "/" + k.name + ".pdf"), "p", 1);
        expected.push_back({1, k.title, int(expected.size()) + 1, "", false});
    }
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixtures::outline_of(dir / "out/merge_bookmark.pdf"), expected);
}

TEST(Bookmarks, ASourceWithoutPagesStillGetsItsBookmark) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "in/空.pdf", "e", 0);
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    fs::path bookmarked = dir / "out/merge_bookmark.pdf";
    EXPECT_EQ(fixtures::page_count(bookmarked), 0);
    std::vector<item_read> expected = {{1, "空", 0, {}}};  // a title, and nowhere to go
    EXPECT_EQ(items_of(bookmarked), expected);
    expect_readers_accept(bookmarked, false);
}

// merge.pdf's own outline (from the sources) stays item for item; the new
// items follow it, whatever form the file has.
TEST(Bookmarks, KeepsTheOutlineThereInEveryFileForm) {
    fixtures::temp_folder dir;
    fixtures::rich_source source{.label = "m", .pages = 3};
    source.outline = {
        {1, "Part 1", go::page, "1", true},  {2, "1.1", go::page, "2"},    {3, "1.1.1", go::page, "3"},
        {1, "Closed", go::page, "2", false}, {2, "hidden", go::page, "3"}, {1, "Web", go::web, "https://example.com/"},
        {1, "Untargeted", go::page, ""},
    };
    fixtures::make_rich_pdf(dir / "plain.pdf", source);
    source.damaged = true;
    fixtures::make_rich_pdf(dir / "damaged.pdf", source);

    struct {
        const char* form;
        bool appended;  // an update after merge.pdf's bytes, or a whole new file
    } cases[] = {{"xref table", true}, {"xref stream", true}, {"needs repair", false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.form);
        fs::path out = dir / c.form;
        fs::create_directories(out);
        fs::path merged = out / "merge.pdf", bookmarked = out / "merge_bookmark.pdf";
        if (std::string(c.form) == "xref table") rewrite(dir / "plain.pdf", merged, qpdf_o_disable);
        if (std::string(c.form) == "xref stream") rewrite(dir / "plain.pdf", merged, qpdf_o_generate);
        if (std::string(c.form) == "needs repair") fs::copy_file(dir / "damaged.pdf", merged);
        std::string before = fixtures::read_file(merged);

        testing::internal::CaptureStderr();
        bookmark(out, {{1, "x", 1}, {1, "第二", 3}});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "MuPDF keeps its warnings to itself";

        auto own = fixtures::outline_of(dir / "plain.pdf");
        ASSERT_EQ(own.size(), 7u);
        auto expected = own;
        expected.push_back({1, "x", 1, "", false});
        expected.push_back({1, "第二", 3, "", false});
        EXPECT_EQ(fixtures::outline_of(bookmarked), expected);
        EXPECT_EQ(fixtures::read_file(merged), before) << "merge.pdf is only read";
        EXPECT_EQ(starts_with_bytes_of(bookmarked, merged), c.appended);
        EXPECT_EQ(fixtures::page_markers(bookmarked), fixtures::page_markers(dir / "plain.pdf"));
        expect_readers_accept(bookmarked);
    }
}

// Sources at PDF 1.5 or later (here packed in object streams themselves):
// merge.pdf keeps its objects in object streams too, and the bookmarked
// copy's update indexes them with a cross-reference stream of its own.
TEST(Bookmarks, APackedMergeGetsAnUpdateEveryReaderOpens) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "plain/a.pdf", "a", 2);
    fixtures::make_pdf(dir / "plain/b.pdf", "b", 3);
    fs::create_directories(dir / "in/sub");
    rewrite(dir / "plain/a.pdf", dir / "in/a.pdf", qpdf_o_generate);
    rewrite(dir / "plain/b.pdf", dir / "in/sub/b.pdf", qpdf_o_generate);
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;

    fs::path merged = dir / "out/merge.pdf", bookmarked = dir / "out/merge_bookmark.pdf";
    std::string base = fixtures::read_file(merged), whole = fixtures::read_file(bookmarked);
    EXPECT_NE(base.find("/ObjStm"), std::string::npos);
    ASSERT_TRUE(starts_with_bytes_of(bookmarked, merged)) << "merge.pdf's bytes, then an update";
    std::string update = whole.substr(base.size());
    EXPECT_NE(update.find("/XRef"), std::string::npos) << update;
    EXPECT_EQ(update.find("trailer"), std::string::npos) << update;
    std::vector<outline_seen> seen = {{1, "a", 1, "", false}, {1, "b", 3, "", false}};
    EXPECT_EQ(fixtures::outline_of(bookmarked), seen);
    EXPECT_EQ(fixtures::page_markers(bookmarked), fixtures::concat({fixtures::markers("a", 2), fixtures::markers("b", 3)}));
    expect_readers_accept(merged);
    expect_readers_accept(bookmarked);
}

// Opening at the top left of the visible page area, as the reader shows it.
TEST(Bookmarks, ItemsOpenAtTheVisualTopLeftOfRotatedAndCroppedPages) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "pages.pdf", "p", 5);
    QPDF pdf;
    pdf.processFile((dir / "pages.pdf").string().c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    int turns[] = {0, 90, 180, 270, -90};
    for (size_t i = 0; i < pages.size(); ++i) {
        auto page = pages[i].getObjectHandle();
        page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(turns[i]));
        page.replaceKey("/CropBox", QPDFObjectHandle::parse("[10 20 300 400]"));
    }
    const std::string target = (dir / "merge.pdf").string();  // the writer keeps the pointer
    QPDFWriter writer(pdf, target.c_str());
    writer.write();

    bookmark(dir.root, {{1, "0", 1}, {1, "90", 2}, {1, "180", 3}, {1, "270", 4}, {1, "-90", 5}, {1, "after", 6}});
    std::vector<item_read> expected = {
        {1, "0", 1, {10, 400}},    {1, "90", 2, {10, 20}},    {1, "180", 3, {300, 20}},
        {1, "270", 4, {300, 400}}, {1, "-90", 5, {300, 400}}, {1, "after", 5, {300, 400}},
    };
    EXPECT_EQ(items_of(dir / "merge_bookmark.pdf"), expected);
}

// A PDF whose pages sit in a nested page tree: the root holds a node with
// pages 1 and 2, then page 3. `root_count` is what the root claims to hold.
std::string nested_tree_pdf(int root_count) {
    std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 6 0 R]/Count " + std::to_string(root_count) + ">>",
        "<</Type/Pages/Parent 2 0 R/Kids[4 0 R 5 0 R]/Count 2>>",
    };
    for (int i = 1; i <= 3; ++i)
        objects.push_back("<</Type/Page/Parent " + std::string(i < 3 ? "3" : "2") + " 0 R/MediaBox[0 0 " +
                          std::to_string(100 * i) + " 500]>>");
    return fixtures::pdf_from_objects(objects);
}

TEST(Bookmarks, FindsPagesInNestedPageTrees) {
    struct {
        const char* name;
        int root_count;
    } cases[] = {{"counts right", 3}, {"root miscounts as flat", 2}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::temp_folder dir;
        fixtures::write_file(dir / "merge.pdf", nested_tree_pdf(c.root_count));
        bookmark(dir.root, {{1, "a", 1}, {1, "b", 2}, {1, "c", 3}, {1, "past the end", 4}});
        std::vector<item_read> expected = {
            {1, "a", 1, {0, 500}}, {1, "b", 2, {0, 500}}, {1, "c", 3, {0, 500}}, {1, "past the end", 3, {0, 500}}};
        auto items = items_of(dir / "merge_bookmark.pdf");
        EXPECT_EQ(items, expected);
    }
}

TEST(Bookmarks, FailureLeavesAnEarlierBookmarkedFileAsItWas) {
    struct {
        const char* name;
        const char* merged;  // nullptr: no merge.pdf at all
    } cases[] = {{"missing", nullptr}, {"not a PDF", "this is not a PDF at all\n"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::temp_folder dir;
        if (c.merged) fixtures::write_file(dir / "merge.pdf", c.merged);
        fixtures::write_file(dir / "merge_bookmark.pdf", "earlier");
        try {
            bookmark(dir.root, {{1, "a", 1}});
            ADD_FAILURE() << "the pass went on";
        } catch (const sheaf::failure& e) {
            EXPECT_NE(std::string(e.what()).find("merge.pdf"), std::string::npos) << e.what();
        }
        EXPECT_EQ(fixtures::read_file(dir / "merge_bookmark.pdf"), "earlier");
        size_t files = 0;
        for (auto& e : fs::directory_iterator(dir.root)) files += (void(e), 1);
        EXPECT_EQ(files, c.merged ? 2u : 1u) << "no temporary file left behind";
    }
}

// Pages turned each way, cropped, with boxes the page tree hands down.
void make_turned_pages(const fs::path& file) {
    fixtures::make_pdf(file, "t", 5);
    QPDF pdf;
    pdf.processFile(file.string().c_str());
    pdf.getRoot().getKey("/Pages").replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 500 700]"));
    pdf.getRoot().getKey("/Pages").replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    const char* turns[] = {nullptr, "180", "-90", "450", "270.4"};
    const char* crops[] = {"[10 20 300 400]", "[300 400 10 20]", "[600 800 700 900]", nullptr, "[0 0 0 0]"};
    for (size_t i = 0; i < pages.size(); ++i) {
        auto page = pages[i].getObjectHandle();
        page.removeKey("/MediaBox");
        if (turns[i]) page.replaceKey("/Rotate", QPDFObjectHandle::parse(turns[i]));
        if (crops[i]) page.replaceKey("/CropBox", QPDFObjectHandle::parse(crops[i]));
    }
    const std::string out = file.string() + ".new";
    QPDFWriter writer(pdf, out.c_str());
    writer.write();
    fs::rename(out, file);
}

// The merge pass writes merge.pdf's bytes into merge_bookmark.pdf as well,
// and notes where each bookmark lands; the update goes after them only while
// merge.pdf is still the file they copy, and the result is byte for byte
// what a copy of merge.pdf gives, with every page looked up there (turned
// and cropped pages, a source without pages in the middle and at the end).
// Another merge since (another run, say), here of the same length, leaves
// the base unused. No base leaves a file behind.
TEST(Bookmarks, TheBaseWrittenWithMergePdfServesOnlyThatMergePdf) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "one/a.pdf", "a", 2);
    fixtures::make_pdf(dir / "one/b.pdf", "b", 1);
    make_turned_pages(dir / "one/c/turned.pdf");
    fixtures::make_pdf(dir / "one/c/d/empty.pdf", "e", 0);
    fixtures::make_pdf(dir / "one/z/empty at the end.pdf", "z", 0);
    fixtures::make_pdf(dir / "two/a.pdf", "x", 2);
    fixtures::make_pdf(dir / "two/b.pdf", "y", 1);
    fs::path out = dir / "out";
    fs::create_directories(out);
    sheaf::new_path = out.string();
    auto merge = [&](const char* in) {
        sheaf::path = (dir / in).string();
        return sheaf::add_pdf();
    };
    struct {
        const char* name;
        bool merged_again;
    } cases[] = {{"merge.pdf as the base was written", false}, {"merge.pdf written again since", true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto base = merge("one");
        if (c.merged_again) merge("two");  // its own base goes at once
        sheaf::add_page_index(std::move(base));
        std::string with_base = fixtures::read_file(out / "merge_bookmark.pdf");
        sheaf::add_page_index();  // a copy of merge.pdf, then the update
        EXPECT_TRUE(with_base == fixtures::read_file(out / "merge_bookmark.pdf"));
        EXPECT_TRUE(starts_with_bytes_of(out / "merge_bookmark.pdf", out / "merge.pdf"));
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"merge.pdf", "merge_bookmark.pdf"}));
    }
}

// A merge.pdf past 2 GiB: every offset after that point, and the pointer back
// to merge.pdf's own cross-reference table, need more than 32 bits.
TEST(Bookmarks, MergedFileLargerThanTwoGibibytes) {
    fixtures::temp_folder dir;
    fs::path merged = dir / "merge.pdf";
    const std::string font = "/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>";
    fixtures::pdf_objects pdf;
    pdf.add("<</Type/Catalog/Pages 2 0 R>>");
    pdf.add("<</Type/Pages/Kids[3 0 R 6 0 R]/Count 2>>");
    pdf.add("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R" + font + ">>");
    pdf.add(fixtures::stream("", "BT /F1 24 Tf 72 720 Td (big p1) Tj ET"));
    pdf.add_hole_stream((1ULL << 31) + (1 << 20));  // a hole: its bytes cost no disk
    pdf.add("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 7 0 R" + font + ">>");
    pdf.add(fixtures::stream("", "BT /F1 24 Tf 72 720 Td (big p2) Tj ET"));
    pdf.save(merged);
    ASSERT_GT(fs::file_size(merged), 1ULL << 31);

    bookmark(dir.root, {{1, "前", 1}, {1, "后", 2}});
    fs::path bookmarked = dir / "merge_bookmark.pdf";
    EXPECT_GT(fs::file_size(bookmarked), fs::file_size(merged));
    std::vector<item_read> expected = {{1, "前", 1, {0, 792}}, {1, "后", 2, {0, 792}}};
    EXPECT_EQ(items_of(bookmarked), expected);
    std::vector<outline_seen> seen = {{1, "前", 1, "", false}, {1, "后", 2, "", false}};
    EXPECT_EQ(fixtures::outline_of(bookmarked), seen);
    EXPECT_EQ(fixtures::page_markers(bookmarked), (std::vector<std::string>{"big p1", "big p2"}));
    expect_readers_accept(bookmarked);
}
