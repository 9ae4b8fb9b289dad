// The last line of defence: a fatal signal during the work ends the process
// with one line naming the file being read, and takes the pending files with it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "platform/crash_guard.h"
#include "platform/pending_files.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using namespace sheaf::platform;

namespace {

// Deep enough for any stack; `volatile` keeps the compiler from folding it.
int recurse(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return recurse(depth + 1) + frame[0];
}

// Too little address space for a large stack: the work gets the usual one.
void overflow_with_little_room() {
    rlimit space{std::size_t(192) << 20, std::size_t(192) << 20};
    setrlimit(RLIMIT_AS, &space);
    set_crash_subject("in/坏.pdf");
    run_guarded([] { return recurse(0); });
}

const char* expected_line = "^sheaf: 文件结构嵌套过深或已损坏: in/坏.pdf\n$";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_asan = true;
#else
constexpr bool under_asan = false;
#endif

}  // namespace

TEST(CrashGuard, FatalSignalWritesOneLineAndRemovesOnlyThePendingFiles) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        SCOPED_TRACE(signal);
        // The death test reruns this body in a new process: fixed names, so
        // that both processes mean the same files.
        const fs::path dir = fs::current_path() / "crash_guard_files";
        fs::create_directories(dir);
        const std::string pending = (dir / "merge.pdf.tmp").string();
        const std::string finished = (dir / "merge.pdf").string();
        fixtures::write_file(pending, "half");
        fixtures::write_file(finished, "whole");
        EXPECT_EXIT(
            {
                forget_pending(note_pending_file(finished));
                note_pending_file(pending);
                set_crash_subject("in/坏.pdf");
                run_guarded([signal] {
                    std::raise(signal);
                    return 0;
                });
            },
            testing::ExitedWithCode(1), expected_line);
        EXPECT_FALSE(fs::exists(pending));
        EXPECT_TRUE(fs::exists(finished));
        fs::remove_all(dir);
    }
}

// Where no large stack can be had, the work runs on the usual one, and its
// overflow still ends in the line: the handler has a stack of its own.
TEST(CrashGuard, StackOverflowEndsInTheLine) {
    if (under_asan) GTEST_SKIP() << "the address limit below leaves AddressSanitizer no room";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(overflow_with_little_room(), testing::ExitedWithCode(1), expected_line);
}

// A crash on a thread doing part of the work names that thread's file, or,
// before it has one, its starter's.
TEST(CrashGuard, ACrashOnAGuardedThreadNamesThatThreadsFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct crash {
        const char* own;  // the thread's file; null for none
        const char* line;
    };
    for (crash c : {crash{"in/另一个.pdf", "^sheaf: 文件结构嵌套过深或已损坏: in/另一个.pdf\n$"},
                    crash{nullptr, expected_line}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EXIT(
            {
                set_crash_subject("in/坏.pdf");
                run_guarded([&c] {
                    guarded_thread side([&c] {
                        if (c.own) set_crash_subject(c.own);
                        std::raise(SIGSEGV);
                    });
                    return side.started() ? 0 : 2;
                });
                std::exit(3);
            },
            testing::ExitedWithCode(1), c.line);
    }
}
