// What the sources' readers rely on besides the page content: links, named
// destinations, form fields, outlines, page labels, the look of each page.
// merge.pdf is read back with MuPDF, as a viewer would, not with the code
// that wrote it.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/fixtures.h"
#include "support/mupdf_view.h"
#include "support/rich_fixtures.h"

namespace fs = std::filesystem;
using fixtures::go;

namespace {

// Sources nest one folder deeper each, so the walk order is fixed:
// a (pages 1-2), b (3-5), c (6-8), d (9-10), e (11-12) of merge.pdf.
struct merged_sources {
    fixtures::temp_folder dir;
    std::vector<std::pair<fs::path, int>> sources;  // file, page count
    fs::path merged;

    merged_sources() {
        fixtures::rich_source a{.label = "A", .pages = 2};
        fixtures::rich_source b{
            .label = "B",
            .pages = 3,
            .links = {{1, go::page, "3"},
                      {1, go::action, "2"},
                      {1, go::name_string, "sec"},
                      {2, go::action, "1"},
                      {3, go::page, "1"},
                      {3, go::other_file, "other.pdf"},
                      {3, go::web, "https://example.com/b"}},
            .names = {{"sec", 2, true}},
            .field_value = "Alice",
            .outline = {{1, "B chapter 1", go::page, "1"},
                        {2, "B section 1.1", go::name_string, "sec"},
                        {2, "B section 1.2", go::page, "3"},
                        {1, "B chapter 2", go::page, "3", false},
                        {2, "B hidden", go::page, "2"},
                        {1, "B web", go::web, "https://example.com/"},
                        {1, "B nowhere", go::name_string, "missing"},
                        {1, "B untargeted", go::page, ""}},
            .page_labels = "0 << /S /r >> 2 << /S /D /P (B-) /St 5 >>",
        };
        fixtures::rich_source c{
            .label = "C",
            .pages = 3,
            .links = {{1, go::name_object, "sec"}, {1, go::name_string, "sec"}, {3, go::page, "1"}},
            .names = {{"sec", 3, false}},
            .field_value = "Bob",
            .spread_value = "everywhere",
            .outline = {{1, "C only", go::page, "2"}},
        };
        fixtures::rich_source d{.label = "D",
                                .pages = 2,
                                .links = {{1, go::dest_dictionary, "2"}},
                                .outline = {{1, "D through a dictionary", go::dest_dictionary, "2"}},
                                .inherited = true};
        fixtures::rich_source e{.label = "E", .pages = 2, .links = {{2, go::page, "1"}}, .damaged = true};

        fs::path folder = dir / "in";
        for (auto* source : {&a, &b, &c, &d, &e}) {
            fs::path file = folder / (std::string(1, char(source->label[0] - 'A' + 'a')) + ".pdf");
            fixtures::make_rich_pdf(file, *source);
            sources.emplace_back(file, source->pages);
            folder /= "sub";
        }
        auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
        if (r.status != 0) throw std::runtime_error("sheaf failed: " + r.err);
        merged = dir / "out/merge.pdf";
    }
};

merged_sources& rich() {
    static merged_sources sources;
    return sources;
}

// The label a viewer shows for each page, worked out from /PageLabels.
std::vector<std::string> page_labels(const fs::path& file) {
    auto pdf = fixtures::read_pdf(file);
    QPDFPageLabelDocumentHelper labels(*pdf);
    std::vector<std::string> out;
    auto n = static_cast<long long>(pdf->getAllPages().size());
    for (long long i = 0; i < n; ++i) {
        if (!labels.hasPageLabels()) {
            out.push_back("");
            continue;
        }
        auto label = labels.getLabelForPage(i);
        std::string text = label.getKey("/P").isString() ? label.getKey("/P").getUTF8Value() : "";
        long long number = label.getKey("/St").isInteger() ? label.getKey("/St").getIntValue() : 1;
        auto style = label.getKey("/S");
        if (style.isNameAndEquals("/D")) {
            text += std::to_string(number);
        } else if (style.isNameAndEquals("/r")) {
            static const char* roman[] = {"", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"};
            text += number < 10 ? roman[number] : "?";
        } else if (!style.isNull()) {
            text += "?";
        }
        out.push_back(text);
    }
    return out;
}

}  // namespace

TEST(Fidelity, EveryLinkLandsWhereItDidInItsSource) {
    // {page of merge.pdf, left edge, landing page or 0, part of the address}
    std::vector<fixtures::link_seen> expected = {
        {3, 50, 5, ""},                        // forward, explicit destination
        {3, 150, 4, ""},                       // forward, "go to" action
        {3, 250, 4, ""},                       // "sec" of b, from its name tree
        {4, 50, 3, ""},                        // backward, "go to" action
        {5, 50, 3, ""},                        // backward, explicit destination
        {5, 150, 0, "other.pdf"},              // another file: untouched
        {5, 250, 0, "https://example.com/b"},  // web address: untouched
        {6, 50, 8, ""},                        // "sec" of c, not b's: from its /Dests
        {6, 150, 8, ""},                       // the same name as a string
        {8, 50, 6, ""},                        // backward
        {9, 100, 10, ""},                      // /Dest refers to a dictionary holding /D; the page is turned
        {12, 50, 11, ""},                      // inside a repaired source
    };
    auto seen = fixtures::links_of(rich().merged);
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("link on page " + std::to_string(expected[i].on_page) + " at x " + std::to_string(expected[i].x));
        EXPECT_EQ(seen[i].on_page, expected[i].on_page);
        EXPECT_EQ(seen[i].x, expected[i].x);
        EXPECT_EQ(seen[i].page, expected[i].page);
        EXPECT_NE(seen[i].uri.find(expected[i].uri), std::string::npos) << seen[i].uri;
    }
}

TEST(Fidelity, FieldsKeepTheirOwnValuesInOneForm) {
    auto fields = fixtures::fields_of(rich().merged);
    ASSERT_EQ(fields.size(), 5u);
    // {page, name, value}: b's "name", then c's "name", its field on every page
    std::vector<std::pair<int, std::string>> where_what = {
        {3, "Alice"}, {6, "Bob"}, {6, "everywhere"}, {7, "everywhere"}, {8, "everywhere"}};
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].page, where_what[i].first);
        EXPECT_EQ(fields[i].value, where_what[i].second);
    }
    EXPECT_EQ(fields[0].name, "name") << "the first source keeps its field name";
    EXPECT_NE(fields[1].name, fields[0].name) << "one name would make the two fields share one value";
    EXPECT_EQ(fields[2].name, "spread");
    EXPECT_EQ(fields[3].name, "spread") << "a field shown on several pages stays one field";
    EXPECT_EQ(fields[4].name, "spread");
    EXPECT_EQ(fixtures::form_field_count(rich().merged), 3);
}

TEST(Fidelity, OutlineListsEachSourcesItemsWithTheirPagesInMergeOrder) {
    // {level, title, page or 0, address, open}
    std::vector<fixtures::outline_seen> expected = {
        {1, "B chapter 1", 3, "", true},
        {2, "B section 1.1", 4, "", false},  // through b's own "sec"
        {2, "B section 1.2", 5, "", false},
        {1, "B chapter 2", 5, "", false},  // closed in the source
        {2, "B hidden", 4, "", false},
        {1, "B web", 0, "https://example.com/", false},
        {1, "B nowhere", 0, "", false},  // names nothing b defines: title only
        {1, "B untargeted", 0, "", false},
        {1, "C only", 7, "", false},
        {1, "D through a dictionary", 10, "", false},
    };
    EXPECT_EQ(fixtures::outline_of(rich().merged), expected);
}

TEST(Fidelity, BookmarkedCopyAddsOneItemPerSourceAfterTheSourcesOwn) {
    fs::path bookmarked = rich().merged.parent_path() / "merge_bookmark.pdf";
    auto own = fixtures::outline_of(rich().merged);
    auto all = fixtures::outline_of(bookmarked);
    ASSERT_EQ(all.size(), own.size() + 5);
    for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(all[i], own[i]) << own[i].title;
    std::vector<std::pair<std::string, int>> per_source = {{"a", 1}, {"b", 3}, {"c", 6}, {"d", 9}, {"e", 11}};
    for (size_t k = 0; k < per_source.size(); ++k) {
        const auto& item = all[own.size() + k];
        EXPECT_EQ(item.level, 1);
        EXPECT_EQ(item.title, per_source[k].first);
        EXPECT_EQ(item.page, per_source[k].second);
    }
}

TEST(Fidelity, PageLabelsContinueEachSourcesOwnOrNumberItsPages) {
    std::vector<std::string> expected = {"1", "2", "i", "ii", "B-5", "1", "2", "3", "1", "2", "1", "2"};
    EXPECT_EQ(page_labels(rich().merged), expected);
}

TEST(Fidelity, EveryPageLooksAsInItsSource) {
    int merged_page = 1;
    for (auto& [source, pages] : rich().sources) {
        for (int p = 1; p <= pages; ++p, ++merged_page) {
            SCOPED_TRACE(source.filename().string() + " page " + std::to_string(p));
            EXPECT_TRUE(fixtures::page_look(source, p) == fixtures::page_look(rich().merged, merged_page));
        }
    }
    EXPECT_EQ(merged_page - 1, fixtures::page_count(rich().merged));
}

TEST(Fidelity, SourcesWithoutOutlinesLabelsOrFormsAddNone) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "in/a.pdf", "a", 2);
    fixtures::make_rich_pdf(dir / "in/sub/b.pdf", {.label = "b", .pages = 2, .links = {{2, go::page, "1"}}});
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    fs::path merged = dir / "out/merge.pdf";
    EXPECT_TRUE(fixtures::outline_of(merged).empty()) << "so the bookmark pass adds exactly one item per source";
    EXPECT_EQ(page_labels(merged), std::vector<std::string>(4, ""));
    EXPECT_EQ(fixtures::form_field_count(merged), -1);
    EXPECT_EQ(fixtures::links_of(merged), (std::vector<fixtures::link_seen>{{4, 50, 3, ""}}));
    std::vector<fixtures::outline_seen> one_each = {{1, "a", 1, "", false}, {1, "b", 3, "", false}};
    EXPECT_EQ(fixtures::outline_of(dir / "out/merge_bookmark.pdf"), one_each);
}

namespace {

std::string quoted(const fs::path& file) { return "'" + file.string() + "'"; }

// Page `page` (1-based) as poppler draws it, a PPM image.
std::string poppler_look(const fs::path& file, int page) {
    std::string p = std::to_string(page);
    return fixtures::command_output("pdftoppm -r 36 -f " + p + " -l " + p + " " + quoted(file));
}

}  // namespace

TEST(Fidelity, SignedSourcesLookAsSignedButClaimNoSignature) {
    // visible.pdf: a certification signature whose widget draws a seal,
    // beside a text field; invisible.pdf: an approval signature (see the
    // fixtures' make_signed.py). Both verify in their own files.
    fixtures::temp_folder dir;
    fs::path fixtures_dir = fs::path(FIXTURES_DIR) / "signed";
    fs::create_directories(dir / "in/sub");
    fs::copy_file(fixtures_dir / "visible.pdf", dir / "in/visible.pdf");
    fs::copy_file(fixtures_dir / "invisible.pdf", dir / "in/sub/invisible.pdf");
    for (auto* name : {"visible.pdf", "invisible.pdf"})
        ASSERT_NE(fixtures::command_output("pdfsig " + quoted(fixtures_dir / name)).find("Signature is Valid."),
                  std::string::npos);
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;

    for (auto* name : {"merge.pdf", "merge_bookmark.pdf"}) {
        SCOPED_TRACE(name);
        fs::path merged = dir / "out" / name;
        std::string said = fixtures::command_output("pdfsig " + quoted(merged));
        EXPECT_NE(said.find("does not contain any signatures"), std::string::npos) << said;
        // The seal shows and prints as it did, in both readers.
        for (auto [source, page] : {std::pair{dir / "in/visible.pdf", 1}, {dir / "in/sub/invisible.pdf", 2}}) {
            EXPECT_TRUE(fixtures::page_look(source, 1) == fixtures::page_look(merged, page)) << "MuPDF, page " << page;
            EXPECT_TRUE(poppler_look(source, 1) == poppler_look(merged, page)) << "poppler, page " << page;
        }
        std::string json = fixtures::command_output("qpdf --json --json-key=objects " + quoted(merged));
        for (auto* gone : {"/ByteRange", "\"/Sig\"", "/SigFlags", "/Perms", "/DocMDP"})
            EXPECT_EQ(json.find(gone), std::string::npos) << gone;
    }
    // Other fields keep their values.
    auto fields = fixtures::fields_of(dir / "out/merge.pdf");
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[1].name, "Amount");
    EXPECT_EQ(fields[1].value, "100 EUR");
    EXPECT_EQ(fields[2].page, 2);
}

namespace {

// Every named destination as poppler lists it: name to the page it opens.
std::map<std::string, int> named_pages(const fs::path& file) {
    std::map<std::string, int> out;
    std::istringstream lines(fixtures::command_output("pdfinfo -dests " + quoted(file)));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        auto open = line.find('"'), close = line.rfind('"');
        if (open == std::string::npos || close <= open) continue;
        out[line.substr(open + 1, close - open - 1)] = std::atoi(line.c_str());
    }
    return out;
}

}  // namespace

TEST(Fidelity, NamedDestinationsKeepTheirNamesEachOnItsOwnPage) {
    // b's "sec" (in its name tree) is page 2 of b, c's (in its /Dests) page 3 of c.
    std::map<std::string, int> expected = {{"sec", 4}, {"sec+1", 8}};
    for (auto* name : {"merge.pdf", "merge_bookmark.pdf"})
        EXPECT_EQ(named_pages(rich().merged.parent_path() / name), expected) << name;
}

TEST(Fidelity, ManyClashingNamesMakeOneBalancedTree) {
    // Three sources with the same 300 names, as one template makes them, and
    // a name of the second that looks like a renamed one of the first.
    fixtures::temp_folder dir;
    fs::path folder = dir / "in";
    for (std::string label : {"a", "b", "c"}) {
        fixtures::rich_source source{.label = label, .pages = 3};
        for (int i = 0; i < 300; ++i) source.names.push_back({"n" + std::to_string(i), 1 + i % 3, i % 2 == 0});
        if (label == "b") source.names.push_back({"n7+1", 2, false});
        fixtures::make_rich_pdf(folder / (label + ".pdf"), source);
        folder /= "sub";
    }
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto names = named_pages(dir / "out/merge.pdf");
    ASSERT_EQ(names.size(), 901u);
    for (int i = 0; i < 300; ++i) {
        std::string n = "n" + std::to_string(i);
        int page = 1 + i % 3;
        EXPECT_EQ(names[n], page) << n;
        EXPECT_EQ(names[n + "+1"], 3 + page) << n;
        EXPECT_EQ(names[n + "+2"], 6 + page) << n;
    }
    EXPECT_EQ(names["n7+1+1"], 5) << "b's own n7+1, after its n7 took that name";

    // Every leaf at the same depth, no node over 64 entries or kids, each
    // node's limits its first and last key.
    auto pdf = fixtures::read_pdf(dir / "out/merge.pdf");
    std::set<int> leaf_depths;
    std::function<void(QPDFObjectHandle, int, std::string&, std::string&)> walk =
        [&](QPDFObjectHandle node, int depth, std::string& first, std::string& last) {
            first.clear();
            if (node.hasKey("/Names")) {
                auto list = node.getKey("/Names");
                EXPECT_LE(list.getArrayNItems(), 128);
                leaf_depths.insert(depth);
                first = list.getArrayItem(0).getStringValue();
                last = list.getArrayItem(list.getArrayNItems() - 2).getStringValue();
            } else {
                auto kids = node.getKey("/Kids");
                EXPECT_LE(kids.getArrayNItems(), 64);
                for (auto& kid : kids.aitems()) {
                    std::string kid_first, kid_last;
                    walk(kid, depth + 1, kid_first, kid_last);
                    if (first.empty()) first = kid_first;
                    EXPECT_LT(last, kid_first);
                    last = kid_last;
                }
            }
            if (depth == 0) return;
            auto limits = node.getKey("/Limits");
            ASSERT_TRUE(limits.isArray());
            EXPECT_EQ(limits.getArrayItem(0).getStringValue(), first);
            EXPECT_EQ(limits.getArrayItem(1).getStringValue(), last);
        };
    std::string first, last;
    walk(pdf->getRoot().getKey("/Names").getKey("/Dests"), 0, first, last);
    EXPECT_EQ(leaf_depths, std::set<int>{1}) << "901 names: 15 leaves, kids of the root";
}
