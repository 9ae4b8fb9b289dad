// Runs while the world around them moves: a source written over while it is
// read, another run in the same working folder, folders the run may not
// write into. Each run that has to be caught at a stage stops itself there
// (support/stop_at.cpp), so the fault lands at that stage every time.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "support/fixtures.h"

namespace fs = std::filesystem;
using fixtures::answers;
using fixtures::names_in;
using fixtures::run_sheaf;

namespace {

std::size_t line_count(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

bool windows_program() { return !fixtures::emulator().empty(); }

// Runs the program as an ordinary user when the tests run as root, who may
// write anywhere; empty when that cannot be done (the test then skips).
// `root` becomes everyone's to enter.
std::optional<std::vector<std::string>> as_ordinary_user(const fs::path& root) {
    fs::permissions(root, fs::perms::all);
    if (geteuid() != 0) return std::vector<std::string>{};
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || std::system("command -v setpriv >/dev/null 2>&1") != 0) return std::nullopt;
    return std::vector<std::string>{"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                    "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
}

}  // namespace

// Held as merge.pdf is begun, every source open (the first file made with
// no name in "out"), then again when the merge has started over (the third:
// the second is merge_bookmark.pdf's).
TEST(ChangingWorld, ASourceWrittenDuringTheMergeStartsItOverOnceAndEndsItIfWrittenAgain) {
    if (windows_program()) GTEST_SKIP() << "the run is held with a POSIX preload library";
    struct c {
        const char* what;
        int writes;       // at the first hold, and at the second
        bool touch_only;  // its times change, not its bytes
        int status;
    };
    const c cases[] = {
        {"touched", 1, true, 0},
        {"rewritten in place with its times put back", 1, false, 0},
        {"rewritten again after the merge started over", 2, false, 1},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "in/a.pdf", "a", 2);
        fixtures::make_pdf(dir / "in/b.pdf", "b", 2);
        fixtures::make_pdf(dir / "c.pdf", "c", 2);  // b's length, other text
        fixtures::make_pdf(dir / "d.pdf", "d", 2);
        const std::string rewrites[] = {fixtures::read_file(dir / "c.pdf"), fixtures::read_file(dir / "d.pdf")};
        auto run =
            fixtures::start_sheaf(dir.root, answers("in", "out"), fixtures::stopping_at_each("tmpfile", "out", {1, 3}));
        for (int held = 0; held < k.writes; ++held) {
            ASSERT_TRUE(fixtures::wait_until_stopped(run)) << k.what;
            if (k.touch_only)
                fs::last_write_time(dir / "in/b.pdf", fs::last_write_time(dir / "in/b.pdf") + std::chrono::seconds(1));
            else
                fixtures::rewrite_in_place_keeping_times(dir / "in/b.pdf", rewrites[held]);
            kill(run.pid, SIGCONT);
        }
        if (k.writes == 1) {
            ASSERT_TRUE(fixtures::wait_until_stopped(run)) << k.what << ": the merge starts over";
            kill(run.pid, SIGCONT);
        }
        auto r = fixtures::finish_run(run);
        EXPECT_EQ(r.status, k.status) << k.what << ": " << r.err;
        if (k.status == 0) {
            EXPECT_EQ(r.err, "") << k.what;
            const auto b = k.touch_only ? fixtures::markers("b", 2) : fixtures::markers("c", 2);
            EXPECT_EQ(fixtures::page_markers(dir / "out/merge.pdf"), fixtures::concat({fixtures::markers("a", 2), b}))
                << k.what;
            EXPECT_EQ(fixtures::page_markers(dir / "out/merge_bookmark.pdf"),
                      fixtures::concat({fixtures::markers("a", 2), b}))
                << k.what;
        } else {
            EXPECT_EQ(line_count(r.err), 1u) << k.what << ": " << r.err;
            EXPECT_NE(r.err.find("「in/b.pdf」"), std::string::npos) << k.what << ": " << r.err;
            EXPECT_NE(r.err.find("在合并过程中被修改"), std::string::npos) << k.what << ": " << r.err;
            EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{}) << k.what << ": neither output is written";
        }
    }
}

TEST(ChangingWorld, RunsSharingAWorkingFolderEachFinishAndLeaveNoScratchFolder) {
    if (windows_program()) GTEST_SKIP() << "the runs are held with a POSIX preload library";
    fixtures::temp_folder dir;
    fixtures::make_padded_pdf(dir / "in/a.pdf", "a", 1024, "secret");
    fixtures::make_pdf(dir / "plain/p.pdf", "p", 1);

    // One run has just made "temp" when another, ending, removes it as empty.
    auto held =
        fixtures::start_sheaf(dir.root, answers("in", "out1", "secret"), fixtures::stopping_at("mkdir", "temp"));
    ASSERT_TRUE(fixtures::wait_until_stopped(held));
    auto other = run_sheaf(dir.root, answers("plain", "out2"));
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_FALSE(fs::exists(dir / "temp")) << "an empty temp goes, whoever made it";
    kill(held.pid, SIGCONT);
    auto r = fixtures::finish_run(held);
    EXPECT_EQ(r.status, 0) << "temp is made again: " << r.err;

    // Two runs with decrypted copies in "temp" at once, released together.
    auto first = fixtures::start_sheaf(dir.root, answers("in", "out3", "secret"),
                                       fixtures::stopping_at("tmpfile", "temp/.sheaf-"));
    auto second = fixtures::start_sheaf(dir.root, answers("in", "out4", "secret"),
                                        fixtures::stopping_at("tmpfile", "temp/.sheaf-"));
    ASSERT_TRUE(fixtures::wait_until_stopped(first));
    ASSERT_TRUE(fixtures::wait_until_stopped(second));
    EXPECT_EQ(names_in(dir / "temp").size(), 2u) << "a folder of copies each";
    kill(first.pid, SIGCONT);
    kill(second.pid, SIGCONT);
    for (auto* run : {&first, &second}) {
        auto ended = fixtures::finish_run(*run);
        EXPECT_EQ(ended.status, 0) << ended.err;
    }
    for (const char* out : {"out1", "out3", "out4"})
        EXPECT_EQ(fixtures::page_markers(dir / out / "merge.pdf"), fixtures::markers("a", 1)) << out;
    EXPECT_FALSE(fs::exists(dir / "temp")) << ::testing::PrintToString(names_in(dir / "temp"));
}

TEST(ChangingWorld, AWorkingFolderTheUserCannotWriteNeedsNoScratchFolderUnlessASourceNeedsACopy) {
    if (windows_program()) GTEST_SKIP() << "POSIX permissions";
    struct c {
        const char* what;
        const char* password;  // of the one source; none when empty
        int status;
    };
    const c cases[] = {
        {"no protected source", "", 0},
        {"a protected source", "secret", 1},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        auto launcher = as_ordinary_user(dir.root);
        if (!launcher) GTEST_SKIP() << "cannot drop root";
        fixtures::make_padded_pdf(dir / "in/a.pdf", "a", 1024, k.password);
        fs::create_directories(dir / "here");
        fs::create_directories(dir / "writable");
        fs::permissions(dir / "here", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(dir / "writable", fs::perms::all);
        auto r = run_sheaf(dir / "here", answers((dir / "in").string(), (dir / "writable/out").string(), "secret"),
                           *launcher);
        EXPECT_EQ(r.status, k.status) << k.what << ": " << r.err;
        if (k.status == 0) {
            EXPECT_EQ(r.err, "") << k.what;
            EXPECT_EQ(fixtures::page_markers(dir / "writable/out/merge.pdf"), fixtures::markers("a", 1)) << k.what;
        } else {
            EXPECT_EQ(line_count(r.err), 1u) << k.what << ": " << r.err;
            EXPECT_NE(r.err.find("「" + (dir / "here").string() + "」中创建临时文件夹「temp」：没有访问权限"),
                      std::string::npos)
                << k.what << ": " << r.err;
            EXPECT_FALSE(fs::exists(dir / "writable/out/merge.pdf")) << k.what;
        }
        EXPECT_FALSE(fs::exists(dir / "here/temp")) << k.what;
    }
}

TEST(ChangingWorld, AnOutputFolderTheUserCannotWriteIntoIsNamedAsSuch) {
    if (windows_program()) GTEST_SKIP() << "POSIX permissions";
    fixtures::temp_folder dir;
    auto launcher = as_ordinary_user(dir.root);
    if (!launcher) GTEST_SKIP() << "cannot drop root";
    fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
    fs::create_directories(dir / "out");
    fs::permissions(dir / "out",
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    auto r = run_sheaf(dir.root, answers("in", "out"), *launcher);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("无法在输出文件夹「out」"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("中写入文件：没有访问权限"), std::string::npos) << r.err;
    EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{});
}
