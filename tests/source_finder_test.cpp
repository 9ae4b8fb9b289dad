/*
 * Runs get_all_file_name over small folder trees built afresh in temporary folders and checks
 * which files it lists, in what order, and how it fails. The call returns bare names and full
 * paths as two lists, and can also count names that miss the wanted extension only by case. Every
 * .pdf file written here is empty, so selection has to work without reading a source. Where the
 * order of a folder listing could decide the result, the tests sort before comparing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "merge/sources/source_finder.h"
#include "platform/run_folder_marker.h"
#include "platform/system_error.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using sheaf::get_all_file_name;

TEST(SourceFinder, SelectsOnlyTheExactExtensionAndCountsOtherCases) {
    enum kind { left_out, selected, other_case };
    struct c {
        const char* name;
        kind is;
    };
    const c cases[] = {
        {"a.pdf", selected},       {"a.b.pdf", selected},   {"第1章 简介.pdf", selected},
        {".a.pdf", selected},      {"sub/b.pdf", selected}, {".pdf", left_out},
        {"..pdf", left_out},       {"x.PDF", other_case},   {"x.Pdf", other_case},
        {"sub/y.pDF", other_case}, {".PDF", left_out},      {"x.pd", left_out},
        {"x.p", left_out},         {"x.", left_out},        {"pdf", left_out},
        {"x.pdf.bak", left_out},   {"x.PDF.bak", left_out}, {"x.ｐｄｆ", left_out},
    };
    fixtures::temp_folder dir;
    for (const auto& k : cases) fixtures::write_file(dir / k.name, "");
    fs::create_directories(dir / "a folder.PDF");  // a folder is no file, whatever its name
    // Starts at a value that cannot be the answer, so a call that never sets the count fails the
    // last check.
    std::size_t counted = 99;
    auto [names, paths] = get_all_file_name(dir.root.string(), ".pdf", &counted);
    for (const auto& k : cases) {
        // The returned names have no folder part: sub/b.pdf is looked up as b.pdf. A new row
        // therefore needs a file name that no other row uses, even in another folder.
        std::string bare = fs::path(k.name).filename().string();
        bool found = std::find(names.begin(), names.end(), bare) != names.end();
        EXPECT_EQ(found, k.is == selected) << k.name;
    }
    // Three rows qualify: x.PDF, x.Pdf and sub/y.pDF. Counting the folder made above would give 4,
    // and so would counting .PDF, which has nothing before its extension.
    auto expected = std::count_if(std::begin(cases), std::end(cases), [](const c& k) { return k.is == other_case; });
    EXPECT_EQ(counted, static_cast<std::size_t>(expected));
}

TEST(SourceFinder, FolderFilesComeBeforeSubfolderContents) {
    fixtures::temp_folder dir;
    fixtures::write_file(dir / "a/z.pdf", "");
    fixtures::write_file(dir / "a/a/a.pdf", "");
    fixtures::write_file(dir / "a/a/deep/d.pdf", "");
    fixtures::write_file(dir / "a/b/b.pdf", "");
    auto [names, paths] = get_all_file_name((dir / "a").string(), ".pdf");
    ASSERT_EQ(names.size(), 4u);
    // z.pdf sorts last by name, so only the rule that a folder's own files come first puts it
    // here.
    EXPECT_EQ(names[0], "z.pdf");
    // Whatever the listing order of the subfolders, each subtree stays together.
    auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // Both z a d b and z b a d pass; b.pdf between the other two would make the distance 2.
    EXPECT_EQ(std::abs(pos("a.pdf") - pos("d.pdf")), 1);
    EXPECT_LT(pos("a.pdf"), pos("d.pdf"));
}

TEST(SourceFinder, PathsAreFolderSeparatorName) {
    fixtures::temp_folder dir;
    fixtures::write_file(dir / "one/x.pdf", "");
    fixtures::write_file(dir / "two/x.pdf", "");
    std::string root = dir.root.string();
    // A start that already ends in a separator must not yield a doubled one in the paths.
    for (const std::string& start : {root, root + "/"}) {
        auto [names, paths] = get_all_file_name(start, ".pdf");
        ASSERT_EQ(names, (std::vector<std::string>{"x.pdf", "x.pdf"}));
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, (std::vector<std::string>{root + "/one/x.pdf", root + "/two/x.pdf"})) << start;
    }
}

TEST(SourceFinder, LinksToFoldersAreNotWalkedButLinkedFilesCount) {
    fixtures::temp_folder dir;
    fixtures::write_file(dir / "elsewhere/inside.pdf", "");
    fixtures::write_file(dir / "in/real.pdf", "");
    // The link's name ends in .pdf, so it would be listed if it were judged by name alone.
    fs::create_directory_symlink(dir / "elsewhere", dir / "in/linked_dir.pdf");
    fs::create_directory_symlink(dir / "elsewhere", dir / "in/linked");
    fs::create_symlink(dir / "in/real.pdf", dir / "in/alias.pdf");
    auto [names, paths] = get_all_file_name((dir / "in").string(), ".pdf");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alias.pdf", "real.pdf"}));
}

TEST(SourceFinder, AStartThatCannotBeListedFailsNamingIt) {
    fixtures::temp_folder dir;
    fixtures::write_file(dir / "file.pdf", "");
    for (const std::string& start : {std::string(), (dir / "missing").string(), (dir / "file.pdf").string()}) {
        try {
            get_all_file_name(start, ".pdf");
            // Records the failure without leaving the loop, so the remaining starts are still
            // tried.
            ADD_FAILURE() << "no failure for " << start;
        } catch (const sheaf::platform::operation_failed& e) {
            EXPECT_EQ(e.op, sheaf::platform::operation::list_folder);
            EXPECT_EQ(e.path, start);
        }
    }
    // An empty folder can be listed, so it gives two empty lists and no exception.
    fs::create_directories(dir / "empty");
    auto [names, paths] = get_all_file_name((dir / "empty").string(), ".pdf");
    EXPECT_TRUE(names.empty() && paths.empty());
}

// Run folders hold the runs' own files (decrypted copies, outputs not yet
// renamed), even after a killed run: a marker tells them, not a name alone.
TEST(SourceFinder, RunFoldersAreNeverWalked) {
    fixtures::temp_folder dir;
    fixtures::write_file(dir / "a.pdf", "");
    fixtures::write_file(dir / "temp/.sheaf-AbC123/.owner", sheaf::platform::run_marker_text);
    fixtures::write_file(dir / "temp/.sheaf-AbC123/copy.pdf", "");
    // Same folder prefix and marker file name, but different text inside: the folder is walked and
    // mine.pdf is found.
    fixtures::write_file(dir / ".sheaf-xyz789/.owner", "a user's own file");
    fixtures::write_file(dir / ".sheaf-xyz789/mine.pdf", "");
    fixtures::write_file(dir / ".sheaf-nomark/too.pdf", "");
    auto [names, paths] = get_all_file_name(dir.root.string(), ".pdf");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.pdf", "mine.pdf", "too.pdf"}));
}
