// End-to-end runs of the real binary: answers on stdin, files on disk.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "support/fixtures.h"

namespace fs = std::filesystem;
using fixtures::answers;
using fixtures::concat;
using fixtures::markers;
using fixtures::run_sheaf;

TEST(Run, MergesEveryPageInWalkOrderAndPrintsOnlyThePrompts) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "in/b 3.pdf", "b", 3);
    fixtures::make_pdf(dir / "in/sub/第1章 简介.pdf", "c", 5);
    fixtures::make_pdf(dir / "in/sub/deeper/d.pdf", "d", 2);
    // A source but for the case of its extension, beside the sources: left out.
    fixtures::make_pdf(dir / "in/sub/NOTES.PDF", "n", 1);
    auto r = run_sheaf(dir.root, answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, fixtures::prompts);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fixtures::page_markers(dir / "out/merge.pdf"),
              concat({markers("b", 3), markers("c", 5), markers("d", 2)}));
    EXPECT_FALSE(fs::exists(dir / "temp")) << "the scratch folder this run made is removed";
}

TEST(Run, AnswersAreTakenAsTypedWithCrLfLineEnds) {
    fixtures::temp_folder dir;
    // Windows has no names ending in a blank; a leading blank is fine everywhere.
    std::string in = fixtures::emulator().empty() ? " 输入 " : " 输入";
    fixtures::make_pdf(dir / (in + "/a.pdf"), "a", 1);
    auto r = run_sheaf(dir.root, in + "\r\n输出 文件夹\r\npw\r\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixtures::page_markers(dir / "输出 文件夹/merge.pdf"), markers("a", 1));
}

TEST(Run, CreatesAMissingOutputFolderWithItsParents) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "in/a.pdf", "a", 2);
    auto r = run_sheaf(dir.root, answers("in", "x/y/z"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixtures::page_count(dir / "x/y/z/merge.pdf"), 2);
}

// A merge of nothing would be a file no reader opens: the run says what it
// found instead, and the folder's earlier merge stays as it was.
TEST(Run, NothingToMergeEndsWithItsLineAndWritesNothing) {
    struct c {
        const char* what;
        std::vector<const char*> files;  // under in/; a name ending in / is an empty folder
        std::string expected;
    };
    const std::string none = "没有找到文件名以小写 .pdf 结尾的文件，没有写入任何文件";
    const c cases[] = {
        {"an empty tree", {"empty/", "sub/deeper/"}, none},
        {"only other files", {"notes.txt", "sub/pdf", "sub/x.pdf.bak"}, none},
        {"a scanner's upper-case names",
         {"SCAN0001.PDF", "sub/SCAN0002.PDF", "sub/deeper/Scan0003.Pdf", "folder.PDF/"},
         none + "；有 3 个文件的扩展名是 .PDF 等大写形式，要把扩展名改成小写 .pdf 才会合并"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fixtures::temp_folder dir;
        fs::create_directories(dir / "in");
        for (std::string name : k.files) {
            if (name.back() == '/')
                fs::create_directories(dir / "in" / name);
            else
                fixtures::make_pdf(dir / "in" / name, "x", 1);
        }
        fixtures::make_pdf(dir / "out/merge.pdf", "old", 2);
        std::string before = fixtures::read_file(dir / "out/merge.pdf");
        auto r = run_sheaf(dir.root, answers("in", "out"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, fixtures::prompts);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("在文件夹「in」（完整路径「"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("」）及其子文件夹中" + k.expected + "\n"), std::string::npos) << r.err;
        EXPECT_TRUE(fixtures::read_file(dir / "out/merge.pdf") == before) << "the earlier merge.pdf changed";
        for (auto& e : fs::directory_iterator(dir / "out")) EXPECT_EQ(e.path().filename(), "merge.pdf");
        EXPECT_FALSE(fs::exists(dir / "temp"));
    }
}

TEST(Run, FailuresEndWithOneLineAndStatusOne) {
    struct c {
        const char* what;
        std::string input;
        bool output_folder_made;
    };
    const c cases[] = {
        {"no input at all", "", false},
        {"input ends after the first answer", "in\n", false},
        {"input ends before the password", "in\nout\n", false},
        {"empty output answer", answers("in", ""), false},
        {"missing input folder", answers("missing", "out"), true},
        {"empty input answer", answers("", "out"), true},
        {"output path is a plain file", answers("in", "plain"), false},
        {"damaged source", answers("bad", "out"), true},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
        fixtures::write_file(dir / "bad/a.pdf", "%PDF-1.4\nthis is not a PDF at all\n");
        fixtures::write_file(dir / "plain", "user data");
        auto r = run_sheaf(dir.root, k.input);
        EXPECT_EQ(r.status, 1) << k.what;
        EXPECT_FALSE(r.err.empty()) << k.what;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << k.what << ": " << r.err;
        EXPECT_EQ(fs::exists(dir / "out"), k.output_folder_made) << k.what;
        EXPECT_FALSE(fs::exists(dir / "out/merge.pdf")) << k.what;
        EXPECT_EQ(fixtures::read_file(dir / "plain"), "user data") << k.what;
        EXPECT_FALSE(fs::exists(dir / "temp")) << k.what << ": the scratch folder the run made goes, failed or not";
    }
}

// However the run fails, an earlier merge.pdf stays as it was and no
// partial file is left beside it.
TEST(Run, FailedRunLeavesAnEarlierMergeUntouched) {
    struct c {
        const char* what;
        size_t source_padding;
        bool damaged_source;
        rlim_t file_size_limit;
    };
    const c cases[] = {
        {"a damaged source", 0, true, RLIM_INFINITY},
        // Under the output's 1 MiB buffer the error shows when it is flushed;
        // over it, while QPDF writes.
        {"write error at the last flush", 256 << 10, false, 64 << 10},
        {"write error while writing", 3 << 20, false, 64 << 10},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "out/merge.pdf", "old", 2);
        std::string before = fixtures::read_file(dir / "out/merge.pdf");
        fixtures::make_padded_pdf(dir / "in/a.pdf", "a", k.source_padding);
        if (k.damaged_source) fixtures::write_file(dir / "in/z.pdf", "%PDF-1.4\ngarbage\n");
        auto r = fixtures::run_with_file_size_limit(dir.root, answers("in", "out"), k.file_size_limit);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (!k.damaged_source) {
            EXPECT_NE(r.err.find("无法写入文件「" + fixtures::as_program_writes("out/merge.pdf") + "」"),
                      std::string::npos)
                << r.err;
            // The system's reason, in Chinese. (Wine turns the limit into EINVAL, which no wording covers.)
            if (fixtures::emulator().empty()) EXPECT_NE(r.err.find("：文件太大"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(fixtures::read_file(dir / "out/merge.pdf") == before) << "the earlier merge.pdf changed";
        for (auto& e : fs::directory_iterator(dir / "out"))
            EXPECT_EQ(e.path().filename(), "merge.pdf") << "no leftovers";
    }
}

// Outputs are made under a private temporary name; once in place they are
// readable as any file the user makes.
TEST(Run, OutputsGetTheUsualPermissions) {
    if (!fixtures::emulator().empty()) GTEST_SKIP() << "POSIX permissions";
    for (mode_t mask : {022, 077, 002}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
        mode_t saved = umask(mask);
        auto r = run_sheaf(dir.root, answers("in", "out"));
        umask(saved);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* name : {"merge.pdf", "merge_bookmark.pdf"}) {
            auto perms = fs::status(dir / "out" / name).permissions();
            EXPECT_EQ(static_cast<mode_t>(perms), 0666 & ~mask) << name;
        }
    }
}

TEST(Run, EarlierOutputsInsideTheInputFolderContributeTheirOldPages) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "in/a.pdf", "a", 2);
    ASSERT_EQ(run_sheaf(dir.root, answers("in", "in/out")).status, 0);
    auto r = run_sheaf(dir.root, answers("in", "in/out"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The first run's merge.pdf and merge_bookmark.pdf are sources of the second.
    auto pages = fixtures::page_markers(dir / "in/out/merge.pdf");
    auto expected = concat({markers("a", 2), markers("a", 2), markers("a", 2)});
    std::sort(pages.begin(), pages.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pages, expected);
}

TEST(Run, ScratchFolderKeepsWhatTheRunDidNotCreate) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
    fixtures::write_file(dir / "temp/mine.txt", "keep me");
    auto r = run_sheaf(dir.root, answers("in", "temp"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixtures::read_file(dir / "temp/mine.txt"), "keep me");
    EXPECT_EQ(fixtures::page_count(dir / "temp/merge.pdf"), 1) << "outputs inside the scratch folder survive";

    fixtures::temp_folder fresh;
    fixtures::make_pdf(fresh / "in/a.pdf", "a", 1);
    ASSERT_EQ(run_sheaf(fresh.root, answers("in", "temp/out")).status, 0);
    EXPECT_TRUE(fs::exists(fresh / "temp/out/merge.pdf")) << "a scratch folder holding the outputs is not removed";
}

TEST(Run, RepairableSourceMergesSilently) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "good.pdf", "a", 2);
    std::string bytes = fixtures::read_file(dir / "good.pdf");
    // Point startxref at nothing: readers must rebuild the cross-reference table.
    auto at = bytes.rfind("startxref\n");
    ASSERT_NE(at, std::string::npos);
    bytes = bytes.substr(0, at) + "startxref\n12\n%%EOF\n";
    fixtures::write_file(dir / "in/broken.pdf", bytes);
    auto r = run_sheaf(dir.root, answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fixtures::page_markers(dir / "out/merge.pdf"), markers("a", 2));
}

TEST(Run, MoreSourcesThanTheSoftOpenFileLimit) {
    // Every source stays open until merge.pdf is written. On POSIX the child
    // inherits a low soft limit and must raise it itself; on Windows the C
    // runtime holds at most 2,048 streams, so sources must not be streams.
    const bool windows = !fixtures::emulator().empty();
    const int sources = windows ? 10000 : 300;
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "one.pdf", "s", 1);
    fs::create_directories(dir / "in");
    for (int i = 0; i < sources; ++i) fs::copy_file(dir / "one.pdf", dir / ("in/" + std::to_string(i) + ".pdf"));
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < rlim_t(sources + 64)) GTEST_SKIP() << "hard limit too low";
    rlimit low = saved;
    if (!windows) low.rlim_cur = 128;
    setrlimit(RLIMIT_NOFILE, &low);
    auto r = run_sheaf(dir.root, answers("in", "out"));
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixtures::page_count(dir / "out/merge.pdf"), sources);
}

// However a run fails, it says so: nonzero, one line, nothing left behind.
// A library that ends the process itself and a crash are among the endings.
TEST(Run, EveryWayARunFailsEndsWithItsLine) {
    if (!fixtures::emulator().empty()) GTEST_SKIP() << "the endings are forced with a POSIX preload library";
    struct c {
        const char* what;
        std::string input;
        std::vector<std::string> launcher;
        const char* line;
    };
    const c cases[] = {
        {"a failure the run finds", answers("missing", "out"), {}, "找不到需要合并的文件夹"},
        {"input ends before an answer", "", {}, "输入已结束"},
        {"a library calls exit()", answers("in", "out"), fixtures::stopping_at("tmpfile", "out", 1, "exit"),
         "意外错误"},
        {"a crash", answers("in", "out"), fixtures::stopping_at("tmpfile", "out", 1, "crash"),
         "文件结构嵌套过深或已损坏"},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::make_padded_pdf(dir / "in/a.pdf", "a", 1024, "x");
        auto r = run_sheaf(dir.root, k.input, k.launcher);
        EXPECT_EQ(r.status, 1) << k.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << k.what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("sheaf: ", 0), 0u) << k.what << ": " << r.err;
        EXPECT_NE(r.err.find(k.line), std::string::npos) << k.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "out/merge.pdf")) << k.what;
        EXPECT_FALSE(fs::exists(dir / "temp")) << k.what;
    }
}
