// Runs interrupted while they write: by a signal the program can handle,
// which must leave neither a partial output nor a decrypted copy, and by
// SIGKILL, which it cannot handle, whose leftovers the next run removes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <random>
#include <set>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "support/fixtures.h"

namespace fs = std::filesystem;
using fixtures::answers;

namespace {

enum class stage { decrypted_copy, merge_pdf, merge_bookmark_pdf };

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// Files the process has open inside `folder`, as the system names them (a
// file without a name yet shows as "#<number> (deleted)").
std::vector<std::string> open_in(int pid, const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    const std::string prefix = folder.string() + "/";
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code link_ec;
        std::string target = fs::read_symlink(it->path(), link_ec).string();
        if (!link_ec && target.rfind(prefix, 0) == 0) found.push_back(target.substr(prefix.size()));
    }
    return found;
}

bool at_stage(int pid, const fs::path& dir, stage s) {
    if (s == stage::decrypted_copy) {
        for (const auto& run_folder : names_in(dir / "temp"))
            for (const auto& name : names_in(dir / "temp" / run_folder))
                if (name != ".owner") return true;
        return false;
    }
    const bool merged = fs::exists(dir / "out/merge.pdf");
    if (merged != (s == stage::merge_bookmark_pdf)) return false;
    for (const auto& name : open_in(pid, dir / "out"))
        if (name != "merge.pdf") return true;  // an output being written
    return false;
}

bool still_running(int pid) {
    siginfo_t info{};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Stops the run (SIGSTOP) while it is at stage `s`; false if it ended first.
bool stop_at(int pid, const fs::path& dir, stage s) {
    while (still_running(pid)) {
        if (!at_stage(pid, dir, s)) continue;
        kill(pid, SIGSTOP);
        siginfo_t info{};
        waitid(P_PID, pid, &info, WSTOPPED | WEXITED | WNOWAIT);
        if (info.si_code != CLD_STOPPED) return false;
        if (at_stage(pid, dir, s)) return true;
        kill(pid, SIGCONT);  // it moved on just before it stopped
    }
    return false;
}

struct heavy_sources {
    fixtures::temp_folder dir;
    heavy_sources() {
        fixtures::make_padded_pdf(dir / "a.pdf", "a", 8 << 20, "secret");
        for (int i = 0; i < 3; ++i) {
            std::string b = "b" + std::to_string(i);
            fixtures::make_padded_pdf(dir / (b + ".pdf"), b, 24 << 20);
        }
    }
};

}  // namespace

TEST(Interrupted, NoPartialOutputOrDecryptedCopyOutlivesTheRunOrTheNextOne) {
    if (!fixtures::emulator().empty()) GTEST_SKIP() << "POSIX signals; Windows: WindowsConsole in windows_test";
    struct c {
        const char* what;
        stage at;
        int signal;
    };
    const c cases[] = {
        {"Ctrl-C while a decrypted copy exists", stage::decrypted_copy, SIGINT},
        {"SIGTERM while merge.pdf is written", stage::merge_pdf, SIGTERM},
        {"SIGHUP while merge_bookmark.pdf is written", stage::merge_bookmark_pdf, SIGHUP},
        {"SIGKILL while a decrypted copy exists", stage::decrypted_copy, SIGKILL},
        {"SIGKILL while merge.pdf is written", stage::merge_pdf, SIGKILL},
        {"SIGKILL while merge_bookmark.pdf is written", stage::merge_bookmark_pdf, SIGKILL},
    };
    heavy_sources sources;
    const std::string input = answers(sources.dir.root.string(), "out", "secret");
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        auto run = fixtures::start_sheaf(dir.root, input);
        if (!stop_at(run.pid, dir.root, k.at)) {
            fixtures::finish_run(run);
            ADD_FAILURE() << k.what << ": the run ended before it got there";
            continue;
        }
        kill(run.pid, k.signal);
        kill(run.pid, SIGCONT);
        auto r = fixtures::finish_run(run);
        EXPECT_EQ(r.status, 128 + k.signal) << k.what << ": " << r.err;
        const std::set<std::string> merged_only{"merge.pdf"};
        const std::set<std::string> earlier = k.at == stage::merge_bookmark_pdf ? merged_only : std::set<std::string>{};
        if (k.signal != SIGKILL) {
            EXPECT_EQ(r.err, "") << k.what;
            EXPECT_EQ(names_in(dir / "out"), earlier) << k.what;
            EXPECT_FALSE(fs::exists(dir / "temp"))
                << k.what << ": " << ::testing::PrintToString(names_in(dir / "temp"));
            continue;
        }
        // A killed run cleans nothing up: the next one removes what it left.
        auto next = fixtures::run_sheaf(dir.root, input);
        ASSERT_EQ(next.status, 0) << k.what << ": " << next.err;
        EXPECT_EQ(names_in(dir / "out"), (std::set<std::string>{"merge.pdf", "merge_bookmark.pdf"})) << k.what;
        EXPECT_EQ(names_in(dir / "temp"), std::set<std::string>{}) << k.what;
    }
}
