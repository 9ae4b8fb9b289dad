/*
 * Runs the program on a pseudo-terminal so that a test can type keys and read what appears.
 * start_on_terminal() forks the child, which becomes the program itself or, with job control, a
 * small shell around it. The session owns the master side and the child's pid. Both wait functions
 * append to the same screen text and neither clears it, so a search also matches output from
 * before the call.
 */
#include "support/terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "support/fixtures.h"

namespace fixtures {

namespace {

[[noreturn]] void exec_sheaf() {
    std::string binary = sheaf_binary();
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl() fails. _exit() keeps the forked child from running the test
    // program's exit handlers.
    _exit(127);
}

void say(const std::string& text) { static_cast<void>(write(STDOUT_FILENO, text.data(), text.size())); }

// The job-control shell: runs the program as the terminal's foreground
// process group and takes the terminal back while the program is stopped.
[[noreturn]] void job_shell() {
    // Once the job has the terminal, this shell is in a background group, where tcsetpgrp() would
    // stop it with SIGTTOU.
    signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        // An ignored signal stays ignored across exec, so the program would inherit it. Restored
        // only after tcsetpgrp(), which needs it ignored.
        signal(SIGTTOU, SIG_DFL);
        exec_sheaf();
    }
    // Repeats the child's own calls, as either process may run first after fork().
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    while (true) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) != job) _exit(126);
        if (WIFSTOPPED(status)) {
            tcsetpgrp(STDIN_FILENO, getpgrp());
            say("[stopped]");
            // A typed line, whatever it says, resumes the job. The terminal is handed back before
            // SIGCONT, so the program does not wake in the background.
            char line[64];
            size_t got = 0;
            while (got < sizeof line - 1 && read(STDIN_FILENO, line + got, 1) == 1 && line[got] != '\n') ++got;
            tcsetpgrp(STDIN_FILENO, job);
            kill(-job, SIGCONT);
            continue;
        }
        // The shell convention: an end by signal 9 is reported as 137.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        say("[exit " + std::to_string(code) + "]");
        _exit(code);
    }
}

}  // namespace

bool terminal_session::wait_for(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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

bool terminal_session::wait_for_exit(int& status) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Output is drained while waiting, since a child blocked on a full terminal would never
        // exit.
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) screen.append(buf, n);
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // The pid is reaped and may be reused, so the destructor must not signal it.
            pid = -1;
            return true;
        }
    }
    return false;
}

void terminal_session::type(const std::string& keys) {
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::perror("type");
}

bool terminal_session::echo_on() const {
    termios t{};
    tcgetattr(master, &t);
    return t.c_lflag & ECHO;
}

terminal_session::terminal_session(terminal_session&& other) noexcept
    : master(other.master), pid(other.pid), screen(std::move(other.screen)) {
    // The emptied values turn the moved-from destructor into a no-op; otherwise it would kill the
    // child and close the terminal.
    other.master = -1;
    other.pid = -1;
}

terminal_session::~terminal_session() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
}

terminal_session start_on_terminal(const std::filesystem::path& cwd, bool job_control) {
    terminal_session s;
    s.pid = forkpty(&s.master, nullptr, nullptr, nullptr);
    if (s.pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (job_control) job_shell();
        exec_sheaf();
    }
    return s;
}

}  // namespace fixtures
