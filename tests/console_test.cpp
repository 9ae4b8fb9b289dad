// The dialogue on a real terminal: typed passwords are not shown, and the
// terminal gets its echo back however the run ends or pauses.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/fixtures.h"
#include "support/terminal.h"

namespace fs = std::filesystem;

namespace {

// Pieces of the three prompts in the order they are asked; a test waits for one before typing its
// answer, and index 2 is the password.
const char* const questions[] = {"请输入需要合并的文件夹", "请输入合并后的文件夹", "无加密可以随便填"};

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body; in a helper it would leave only the helper.
#define SKIP_FOR_WINDOWS_PROGRAM()     \
    if (!fixtures::emulator().empty()) \
    GTEST_SKIP() << "a POSIX terminal; the Windows console: WindowsConsole in windows_test"

// Waits until the terminal's echo flag is `on` (the program sets it a moment
// after the event that asks for it); false if it never is.
bool echo_becomes(const fixtures::terminal_session& s, bool on) {
    // 2000 polls 10 ms apart give the program at least 20 seconds before this gives up.
    for (int i = 0; i < 2000; ++i) {
        if (s.echo_on() == on) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(Console, PasswordIsNotEchoedAndTheTerminalIsRestored) {
    SKIP_FOR_WINDOWS_PROGRAM();
    struct c {
        const char* what;
        const char* password_keys;
        bool completes;
    };
    // The source PDF is made without a password, so the run can complete whatever is typed here;
    // the text only has to be easy to find on the screen.
    const c cases[] = {
        {"answered", "s3cr3t-pw\r", true},
        {"interrupted with Ctrl-C", "s3cr3t-pw\x03", false},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
        auto s = fixtures::start_on_terminal(dir.root);
        ASSERT_GT(s.pid, 0);
        ASSERT_TRUE(s.wait_for(questions[0])) << k.what;
        s.type("in\r");
        ASSERT_TRUE(s.wait_for(questions[1])) << k.what;
        s.type("out\r");
        ASSERT_TRUE(s.wait_for(questions[2])) << k.what;
        s.type(k.password_keys);
        int status = 0;
        ASSERT_TRUE(s.wait_for_exit(status)) << k.what << ": the program did not end: " << s.screen;
        EXPECT_EQ(s.screen.find("s3cr3t"), std::string::npos) << k.what << ": " << s.screen;
        EXPECT_NE(s.screen.find("in"), std::string::npos) << "the other answers are echoed as usual";
        EXPECT_TRUE(s.echo_on()) << k.what;
        if (k.completes) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.screen;
            EXPECT_TRUE(fs::exists(dir / "out/merge.pdf"));
        } else {
            // The run must die of SIGINT itself; an ordinary exit with a failure code would not
            // satisfy WIFSIGNALED.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << k.what;
        }
    }
}

TEST(Console, InterruptedAtAnyQuestionTheRunEndsAsInterruptedLeavingNothing) {
    SKIP_FOR_WINDOWS_PROGRAM();
    struct c {
        const char* what;
        int question;  // 0-based: interrupted while this one waits for its answer
        int signal;    // sent with kill, or typed as Ctrl-C when SIGINT
    };
    const c cases[] = {
        {"Ctrl-C at the first question", 0, SIGINT},
        {"SIGTERM at the second question", 1, SIGTERM},
        {"SIGHUP at the password", 2, SIGHUP},
        {"SIGTERM at the password", 2, SIGTERM},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
        auto s = fixtures::start_on_terminal(dir.root);
        const char* keys[] = {"in\r", "out\r"};
        // Answers only the questions before the one under test: for question 2 both keys are
        // typed, for question 0 none.
        for (int q = 0; q < k.question; ++q) {
            ASSERT_TRUE(s.wait_for(questions[q])) << k.what;
            s.type(keys[q]);
        }
        ASSERT_TRUE(s.wait_for(questions[k.question])) << k.what;
        // Ctrl-C goes through the terminal, which turns the key into SIGINT, while the other
        // signals are sent straight to the process.
        if (k.signal == SIGINT)
            s.type("\x03");
        else
            kill(s.pid, k.signal);
        int status = 0;
        ASSERT_TRUE(s.wait_for_exit(status)) << k.what << ": " << s.screen;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == k.signal) << k.what << ": " << status;
        EXPECT_TRUE(s.echo_on()) << k.what;
        // In the password cases "out" has already been given as the answer, so this also shows
        // that the folder is not created while questions are still open.
        EXPECT_FALSE(fs::exists(dir / "out")) << k.what;
        EXPECT_FALSE(fs::exists(dir / "temp")) << k.what;
    }
}

TEST(Console, CtrlZAtThePasswordGivesEchoBackUntilTheRunContinues) {
    SKIP_FOR_WINDOWS_PROGRAM();
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
    auto s = fixtures::start_on_terminal(dir.root, true);
    ASSERT_TRUE(s.wait_for(questions[0]));
    s.type("in\r");
    ASSERT_TRUE(s.wait_for(questions[1]));
    s.type("out\r");
    ASSERT_TRUE(s.wait_for(questions[2]));
    // Typing before echo is off would let the terminal itself show the first half, and the search
    // for "half" below would fail.
    ASSERT_TRUE(echo_becomes(s, false));
    s.type("first-half\x1a");  // Ctrl-Z
    ASSERT_TRUE(s.wait_for("[stopped]")) << s.screen;
    EXPECT_TRUE(s.echo_on()) << "the shell gets a terminal that echoes";
    s.type("fg\r");
    EXPECT_TRUE(echo_becomes(s, false)) << "echo goes off again once the run continues";
    s.type("second-half\r");
    // Waiting for the prefix alone lets a run that ends with another code fail at the next check,
    // with the screen shown, instead of waiting for a text that never comes.
    ASSERT_TRUE(s.wait_for("[exit ")) << s.screen;
    EXPECT_NE(s.screen.find("[exit 0]"), std::string::npos) << s.screen;
    EXPECT_NE(s.screen.find("fg"), std::string::npos) << "the shell's own input is echoed: " << s.screen;
    // "half" occurs in both typed pieces, so one search covers the input before the stop and after
    // it.
    EXPECT_EQ(s.screen.find("half"), std::string::npos) << s.screen;
    EXPECT_TRUE(s.echo_on());
    EXPECT_TRUE(fs::exists(dir / "out/merge.pdf"));
}
