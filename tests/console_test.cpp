// The dialogue on a real terminal: typed passwords are not shown, and the
// terminal gets its echo back however the run ends.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "support/fixtures.h"

namespace {

struct session {
    int master = -1;
    pid_t pid = -1;
    std::string screen;

    // Reads what the program shows until `text` appears (or the program ends).
    bool wait_for(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (screen.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            screen.append(buf, n);
        }
        return true;
    }
    // Collects the rest of the screen until the program ends; kills it after 20 s.
    bool wait_for_exit(int& status) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) screen.append(buf, n);
            }
            if (waitpid(pid, &status, WNOHANG) == pid) return true;
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    void type(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), (ssize_t)keys.size()); }
};

session start(const std::filesystem::path& cwd) {
    session s;
    s.pid = forkpty(&s.master, nullptr, nullptr, nullptr);
    if (s.pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        std::string binary = fixtures::sheaf_binary();
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return s;
}

bool echo_on(int master) {
    termios t{};
    tcgetattr(master, &t);
    return t.c_lflag & ECHO;
}

}  // namespace

TEST(Console, PasswordIsNotEchoedAndTheTerminalIsRestored) {
    struct c {
        const char* what;
        const char* password_keys;
        bool completes;
    };
    const c cases[] = {
        {"answered", "s3cr3t-pw\r", true},
        {"interrupted with Ctrl-C", "s3cr3t-pw\x03", false},
    };
    for (const auto& k : cases) {
        if (!fixtures::emulator().empty())
            GTEST_SKIP() << "a POSIX terminal's echo flag; Windows console: WindowsConsole in windows_test";
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
        session s = start(dir.root);
        ASSERT_GT(s.pid, 0);
        ASSERT_TRUE(s.wait_for("请输入需要合并的文件夹")) << k.what;
        s.type("in\r");
        ASSERT_TRUE(s.wait_for("请输入合并后的文件夹")) << k.what;
        s.type("out\r");
        ASSERT_TRUE(s.wait_for("无加密可以随便填")) << k.what;
        s.type(k.password_keys);
        int status = 0;
        if (!s.wait_for_exit(status)) ADD_FAILURE() << k.what << ": the program did not end: " << s.screen;
        EXPECT_EQ(s.screen.find("s3cr3t"), std::string::npos) << k.what << ": " << s.screen;
        EXPECT_NE(s.screen.find("in"), std::string::npos) << "the other answers are echoed as usual";
        EXPECT_TRUE(echo_on(s.master)) << k.what;
        if (k.completes) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.screen;
            EXPECT_TRUE(std::filesystem::exists(dir / "out/merge.pdf"));
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << k.what;
        }
        close(s.master);
    }
}
