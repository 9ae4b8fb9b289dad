#include <gtest/gtest.h>

#include <filesystem>

#include "merge/sources/source_finder.h"
#include "platform/system_error.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using sheaf::get_all_file_name;

TEST(SourceFinder, SelectsOnlyTheExactExtension) {
    struct c {
        const char* name;
        bool selected;
    };
    const c cases[] = {
        {"a.pdf", true},  {"a.b.pdf", true}, {"第1章 简介.pdf", true}, {".a.pdf", true}, {".pdf", false},
        {"..pdf", false}, {"x.PDF", false},  {"x.Pdf", false},         {"x.pd", false},  {"x.p", false},
        {"x.", false},    {"pdf", false},    {"x.pdf.bak", false},
    };
    fixtures::temp_folder dir;
    for (const auto& k : cases) fixtures::write_file(dir / k.name, "");
    auto [names, paths] = get_all_file_name(dir.root.string(), ".pdf");
    for (const auto& k : cases) {
        bool found = std::find(names.begin(), names.end(), k.name) != names.end();
        EXPECT_EQ(found, k.selected) << k.name;
    }
}

TEST(SourceFinder, FolderFilesComeBeforeSubfolderContents) {
    fixtures::temp_folder dir;
    fixtures::write_file(dir / "a/z.pdf", "");
    fixtures::write_file(dir / "a/a/a.pdf", "");
    fixtures::write_file(dir / "a/a/deep/d.pdf", "");
    fixtures::write_file(dir / "a/b/b.pdf", "");
    auto [names, paths] = get_all_file_name((dir / "a").string(), ".pdf");
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "z.pdf");
    // Whatever the listing order of the subfolders, each subtree stays together.
    auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_EQ(std::abs(pos("a.pdf") - pos("d.pdf")), 1);
    EXPECT_LT(pos("a.pdf"), pos("d.pdf"));
}

TEST(SourceFinder, PathsAreFolderSeparatorName) {
    fixtures::temp_folder dir;
    fixtures::write_file(dir / "one/x.pdf", "");
    fixtures::write_file(dir / "two/x.pdf", "");
    std::string root = dir.root.string();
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
            ADD_FAILURE() << "no failure for " << start;
        } catch (const sheaf::platform::operation_failed& e) {
            EXPECT_EQ(e.op, sheaf::platform::operation::list_folder);
            EXPECT_EQ(e.path, start);
        }
    }
    fs::create_directories(dir / "empty");
    auto [names, paths] = get_all_file_name((dir / "empty").string(), ".pdf");
    EXPECT_TRUE(names.empty() && paths.empty());
}
