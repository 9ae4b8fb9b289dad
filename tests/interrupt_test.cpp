// Runs interrupted while they write: by a signal the program can handle,
// which must leave neither a partial output nor a decrypted copy, and by
// SIGKILL, which it cannot handle, whose leftovers the next run removes.
// Each run stops itself at the stage (support/stop_at.cpp) before the
// signal comes, so every case reaches its stage however busy the machine.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "support/fixtures.h"

namespace fs = std::filesystem;
using fixtures::answers;
using fixtures::names_in;

namespace {

// Where a run stops: the call that has just succeeded, on the path holding `path`.
struct stage {
    const char* call;
    const char* path;
    int nth;
    bool merged;  // merge.pdf has its name by then
};
// The protected source's decrypted copy, just created in "temp", without a name.
const stage decrypted_copy{"tmpfile", "temp/.sheaf-", 1, false};
// A run folder just made, its marker not yet there: the output folder's
// (the first the run makes), and the one for copies in "temp".
const stage output_run_folder_made{"mkdir", "out/.sheaf-", 1, false};
const stage copies_run_folder_made{"mkdir", "temp/.sheaf-", 1, false};
// A run folder's marker just created, neither locked nor written.
const stage run_folder_marker_begun{"create", ".owner", 1, false};
// merge.pdf being written, without a name.
const stage writing_merge_pdf{"tmpfile", "out", 1, false};
// merge.pdf complete and linked under its hidden name, not yet renamed.
const stage linked_merge_pdf{"linkat", "merge.pdf", 1, false};
// merge.pdf in place; merge_bookmark.pdf still being written.
const stage writing_merge_bookmark_pdf{"rename", "merge.pdf", 1, true};
// merge_bookmark.pdf linked under its hidden name, not yet renamed.
const stage linked_merge_bookmark_pdf{"linkat", "merge_bookmark.pdf", 1, true};

}  // namespace

TEST(Interrupted, NoPartialOutputOrDecryptedCopyOutlivesTheRunOrTheNextOne) {
    if (!fixtures::emulator().empty()) GTEST_SKIP() << "POSIX signals; Windows: WindowsConsole in windows_test";
    struct c {
        const char* what;
        stage at;
        int signal;
    };
    const c cases[] = {
        {"Ctrl-C while a decrypted copy exists", decrypted_copy, SIGINT},
        {"SIGTERM while merge.pdf is written", writing_merge_pdf, SIGTERM},
        {"SIGINT between linking and renaming merge.pdf", linked_merge_pdf, SIGINT},
        {"SIGHUP while merge_bookmark.pdf is written", writing_merge_bookmark_pdf, SIGHUP},
        {"SIGTERM between linking and renaming merge_bookmark.pdf", linked_merge_bookmark_pdf, SIGTERM},
        {"SIGKILL between making the output's run folder and marking it", output_run_folder_made, SIGKILL},
        {"SIGKILL between making the copies' run folder and marking it", copies_run_folder_made, SIGKILL},
        {"SIGKILL before a run folder's marker is locked", run_folder_marker_begun, SIGKILL},
        {"SIGKILL while a decrypted copy exists", decrypted_copy, SIGKILL},
        {"SIGKILL while merge.pdf is written", writing_merge_pdf, SIGKILL},
        {"SIGKILL between linking and renaming merge.pdf", linked_merge_pdf, SIGKILL},
        {"SIGKILL while merge_bookmark.pdf is written", writing_merge_bookmark_pdf, SIGKILL},
        {"SIGKILL between linking and renaming merge_bookmark.pdf", linked_merge_bookmark_pdf, SIGKILL},
    };
    fixtures::temp_folder sources;
    fixtures::make_padded_pdf(sources / "a.pdf", "a", 1 << 20, "secret");
    fixtures::make_pdf(sources / "b.pdf", "b", 2);
    const std::string input = answers(sources.root.string(), "out", "secret");
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        auto run = fixtures::start_sheaf(dir.root, input, fixtures::stopping_at(k.at.call, k.at.path, k.at.nth));
        if (!fixtures::wait_until_stopped(run)) {
            auto r = fixtures::finish_run(run);
            ADD_FAILURE() << k.what << ": the run ended before it got there: " << r.status << " " << r.err;
            continue;
        }
        kill(run.pid, k.signal);
        kill(run.pid, SIGCONT);
        auto r = fixtures::finish_run(run);
        EXPECT_EQ(r.status, 128 + k.signal) << k.what << ": " << r.err;
        const std::set<std::string> earlier =
            k.at.merged ? std::set<std::string>{"merge.pdf"} : std::set<std::string>{};
        if (k.signal != SIGKILL) {
            EXPECT_EQ(r.err, "") << k.what;
            EXPECT_EQ(names_in(dir / "out"), earlier) << k.what;
            EXPECT_FALSE(fs::exists(dir / "temp"))
                << k.what << ": " << ::testing::PrintToString(names_in(dir / "temp"));
            continue;
        }
        // Not even a killed run leaves a decrypted copy: it never had a name.
        if (fs::exists(dir / "temp"))
            for (const auto& e : fs::recursive_directory_iterator(dir / "temp"))
                EXPECT_TRUE(!e.is_regular_file() || e.path().filename() == ".owner") << k.what << ": " << e.path();
        // A killed run cleans nothing up: the next one removes what it left,
        // a protected source or not.
        auto next = fixtures::run_sheaf(dir.root, answers(sources.root.string(), "out", "wrong"));
        EXPECT_EQ(next.status, 1) << k.what << ": " << next.err;
        EXPECT_EQ(names_in(dir / "out"), earlier) << k.what;
        EXPECT_FALSE(fs::exists(dir / "temp")) << k.what << ": " << ::testing::PrintToString(names_in(dir / "temp"));
        next = fixtures::run_sheaf(dir.root, input);
        ASSERT_EQ(next.status, 0) << k.what << ": " << next.err;
        EXPECT_EQ(names_in(dir / "out"), (std::set<std::string>{"merge.pdf", "merge_bookmark.pdf"})) << k.what;
        EXPECT_FALSE(fs::exists(dir / "temp")) << k.what << ": " << ::testing::PrintToString(names_in(dir / "temp"));
    }
}

// The working folder is the input folder, so "temp", where the decrypted
// copies go, lies among the sources. A run killed once every copy is made
// leaves no copy that the next run merges as one more source.
TEST(Interrupted, AKilledRunsDecryptedCopyAmongTheSourcesIsNeverMerged) {
    if (!fixtures::emulator().empty()) GTEST_SKIP() << "POSIX signals";
    fixtures::temp_folder dir;
    const fs::path in = dir / "in";
    fixtures::make_padded_pdf(in / "a.pdf", "a", 1024, "secret");
    fixtures::make_pdf(in / "b.pdf", "b", 2);
    const std::string input = answers(".", (dir / "out").string(), "secret");
    auto run = fixtures::start_sheaf(in, input, fixtures::stopping_at(writing_merge_pdf.call, writing_merge_pdf.path));
    ASSERT_TRUE(fixtures::wait_until_stopped(run));
    kill(run.pid, SIGKILL);
    auto r = fixtures::finish_run(run);
    EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;

    auto next = fixtures::run_sheaf(in, input);
    ASSERT_EQ(next.status, 0) << next.err;
    auto pages = fixtures::page_markers(dir / "out/merge.pdf");
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, fixtures::concat({fixtures::markers("a", 1), fixtures::markers("b", 2)}));
    EXPECT_EQ(names_in(in), (std::set<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_EQ(names_in(dir / "out"), (std::set<std::string>{"merge.pdf", "merge_bookmark.pdf"}));
}
