// Runs with more sources than the process may have files open: the run keeps
// a bounded number of sources open and opens the others again when it reads
// them, each still the file it first read.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/mupdf_view.h"
#include "support/pdf_objects.h"

namespace fs = std::filesystem;
using fixtures::answers;

namespace {

bool windows_program() { return !fixtures::emulator().empty(); }

// A launcher (for run_sheaf) under which the program may have at most `n`
// files open, a hard limit it cannot raise.
std::vector<std::string> open_files_at_most(int n) {
    return {"prlimit", "--nofile=" + std::to_string(n) + ":" + std::to_string(n)};
}

// A one-page source whose page shows `marker`, written without a library:
// thousands of them take a moment.
void make_small_pdf(const fs::path& file, const std::string& marker) {
    std::string content = "BT /F1 24 Tf 72 720 Td (" + marker + ") Tj ET";
    fixtures::write_file(file, fixtures::pdf_from_objects({
                                   "<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 "
                                   "0 R >> >> /Contents 5 0 R >>",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                   fixtures::stream("", content),
                               }));
}

// A one-page form as a template makes it, with the value `value`: a text
// field "name", and a field "group" shown by two widgets, "a" and "b".
void make_form_pdf(const fs::path& file, const std::string& value) {
    fixtures::write_file(
        file, fixtures::pdf_from_objects({
                  "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] /DA (/Helv 12 Tf 0 g) >> >>",
                  "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 7 0 R 8 0 R] >>",
                  fixtures::stream("", ""),
                  "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (" + value +
                      ") /Rect [10 10 200 40] /P 3 0 R >>",
                  "<< /FT /Tx /T (group) /V (" + value + ") /Kids [7 0 R 8 0 R] >>",
                  "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /T (a) /Rect [10 50 200 80] /P 3 0 R >>",
                  "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /T (b) /Rect [10 90 200 120] /P 3 0 R >>",
              }));
}

std::string numbered(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "s%05d", i);
    return name;
}

// The files the stopped process `pid` has open.
std::set<fs::path> open_files_of(int pid) {
    std::set<fs::path> open;
    for (auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code ec;
        fs::path target = fs::read_symlink(fd.path(), ec);
        if (!ec) open.insert(target);
    }
    return open;
}

}  // namespace

TEST(ManySources, TenThousandSourcesMergeWithAThousandFilesOpenAtMost) {
    if (windows_program()) GTEST_SKIP() << "a POSIX resource limit";
    fixtures::temp_folder dir;
    const int count = 10000;
    for (int i = 0; i < count; ++i) make_small_pdf(dir / ("in/" + numbered(i) + ".pdf"), numbered(i));
    // In the order the system lists the folder, as the run takes them.
    std::vector<std::string> expected;
    for (auto& entry : fs::directory_iterator(dir / "in")) expected.push_back(entry.path().stem().string());
    auto r = fixtures::run_sheaf(dir.root, answers("in", "out"), open_files_at_most(1024));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, fixtures::prompts);
    EXPECT_EQ(fixtures::page_markers(dir / "out/merge.pdf"), expected);
    auto outline = fixtures::outline_of(dir / "out/merge_bookmark.pdf");
    ASSERT_EQ(outline.size(), std::size_t(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(outline[i].title, expected[i]);
        EXPECT_EQ(outline[i].page, i + 1);
    }
}

// The first source is read, closed to make room for the others, and opened
// again when merge.pdf is written: found changed, the merge starts over once
// and reads it afresh; changed again, the run ends naming it.
// Thousands of forms filled in from one template: each source's fields stay
// its own, under the names the form's first copy keeps and "+1", "+2" ...
// after, in merge order, a field's widgets under their field's new name.
TEST(ManySources, FormsFromOneTemplateKeepTheirFieldsUnderNamesOfTheirOwn) {
    fixtures::temp_folder dir;
    const int count = 2000;
    std::set<std::string> sources;
    for (int i = 0; i < count; ++i) {
        make_form_pdf(dir / ("in/" + numbered(i) + ".pdf"), numbered(i));
        sources.insert(numbered(i));
    }
    auto r = fixtures::run_sheaf(dir.root, answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto fields = fixtures::fields_of(dir / "out/merge.pdf");
    ASSERT_EQ(fields.size(), std::size_t(3 * count));
    // Each page is one source's (in walk order, which the system decides):
    // its three widgets show that source's value.
    std::set<std::string> values;
    for (int i = 0; i < count; ++i) {
        const std::string suffix = i == 0 ? "" : "+" + std::to_string(i);
        const std::string& value = fields[std::size_t(3 * i)].value;
        values.insert(value);
        for (int w = 0; w < 3; ++w) {
            const auto& f = fields[std::size_t(3 * i + w)];
            EXPECT_EQ(f.page, i + 1);
            EXPECT_EQ(f.value, value) << f.name;
        }
        EXPECT_EQ(fields[std::size_t(3 * i)].name, "name" + suffix);
        EXPECT_EQ(fields[std::size_t(3 * i + 1)].name, "group" + suffix + ".a");
        EXPECT_EQ(fields[std::size_t(3 * i + 2)].name, "group" + suffix + ".b");
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(values, sources);
    EXPECT_EQ(fixtures::form_field_count(dir / "out/merge.pdf"), 2 * count);
}

TEST(ManySources, ASourceChangedWhileClosedStartsTheMergeOverOnce) {
    if (windows_program()) GTEST_SKIP() << "a POSIX resource limit, and the run is held with a preload library";
    for (int writes : {1, 2}) {
        SCOPED_TRACE(std::to_string(writes) + " writes");
        fixtures::temp_folder dir;
        for (int i = 0; i < 40; ++i) make_small_pdf(dir / ("in/" + numbered(i) + ".pdf"), numbered(i));
        std::vector<std::string> order;  // as the run takes them
        for (auto& entry : fs::directory_iterator(dir / "in")) order.push_back(entry.path().stem().string());
        const fs::path first = dir / ("in/" + order[0] + ".pdf");
        make_small_pdf(dir / "t.pdf", "t" + order[0].substr(1));  // the same length, other text
        make_small_pdf(dir / "u.pdf", "u" + order[0].substr(1));
        const std::string rewrites[] = {fixtures::read_file(dir / "t.pdf"), fixtures::read_file(dir / "u.pdf")};

        // Held as merge.pdf is begun (the first file with no name in "out"),
        // and again once the merge has started over (the third; the second
        // is merge_bookmark.pdf's): every source has been read, and the
        // first one is closed.
        auto launcher = open_files_at_most(64);
        auto stop = fixtures::stopping_at_each("tmpfile", "out", {1, 3});
        launcher.insert(launcher.end(), stop.begin(), stop.end());
        auto run = fixtures::start_sheaf(dir.root, answers("in", "out"), launcher);
        for (int held = 0; held < 2; ++held) {
            ASSERT_TRUE(fixtures::wait_until_stopped(run));
            EXPECT_EQ(open_files_of(run.pid).count(first), 0U);
            if (held < writes) fixtures::rewrite_in_place_keeping_times(first, rewrites[held]);
            kill(run.pid, SIGCONT);
        }
        auto r = fixtures::finish_run(run);
        if (writes == 1) {
            EXPECT_EQ(r.status, 0) << r.err;
            auto markers = fixtures::page_markers(dir / "out/merge.pdf");
            ASSERT_EQ(markers.size(), order.size());
            EXPECT_EQ(markers[0], "t" + order[0].substr(1)) << "read afresh";
            EXPECT_EQ(markers[1], order[1]);
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find("「in/" + order[0] + ".pdf」"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("在合并过程中被修改"), std::string::npos) << r.err;
            EXPECT_EQ(fixtures::names_in(dir / "out"), std::set<std::string>{}) << "neither output is written";
        }
    }
}
