// Console dialogue on POSIX terminals and pipes. Text passes through as UTF-8 bytes.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"

namespace sheaf::platform {

namespace {

termios saved_terminal;
termios quiet_terminal;
volatile sig_atomic_t echo_is_off = 0;

// Ctrl-Z, or a read or write from the background, while echo is off: the
// terminal gets its echo back while the process is stopped, and loses it
// again once the process continues, as the password prompts of other
// programs do. The typed password never shows.
void stop_with_echo(int sig) {
    int saved_errno = errno;
    const bool was_off = echo_is_off;
    if (was_off) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    struct sigaction stop {
    }, mine{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(sig, &stop, &mine);
    sigset_t just_this, before;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    raise(sig);
    // The process stops here, and goes on from here once continued.
    sigprocmask(SIG_UNBLOCK, &just_this, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(sig, &mine, nullptr);
    if (was_off) tcsetattr(STDIN_FILENO, TCSANOW, &quiet_terminal);
    errno = saved_errno;
}

std::optional<std::string> read_line_from(std::FILE* in) {
    std::string line;
    bool got_any = false;
    for (int c; (c = std::getc(in)) != EOF;) {
        got_any = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!got_any) return std::nullopt;
    return line;  // last line without a line end
}

}  // namespace

void write_prompt(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::optional<std::string> read_answer() { return read_line_from(stdin); }

std::optional<std::string> read_secret_answer(std::string_view prompt) {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        write_prompt(prompt);
        return read_answer();
    }
    quiet_terminal = saved_terminal;
    quiet_terminal.c_lflag &= ~(ECHO | ECHOE | ECHOK);
    quiet_terminal.c_lflag |= ECHONL;  // the terminal still moves to a new line on Enter

    const int stops[] = {SIGTSTP, SIGTTIN, SIGTTOU};
    struct sigaction on_stop {
    }, before[3];
    on_stop.sa_handler = stop_with_echo;
    on_stop.sa_flags = SA_RESTART;  // the read goes on after the stop
    sigemptyset(&on_stop.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(stops[i], &on_stop, &before[i]);

    // Echo goes off before the prompt shows, so nothing typed after it is seen.
    // TCSANOW keeps what was typed ahead.
    echo_is_off = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet_terminal);
    write_prompt(prompt);
    auto answer = read_answer();
    restore_console();

    for (int i = 0; i < 3; ++i) sigaction(stops[i], &before[i], nullptr);
    return answer;
}

void restore_console() noexcept {
    if (echo_is_off) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        echo_is_off = 0;
    }
}

void write_error_line(std::string_view text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// A terminal outlives the programs started in it.
void hold_window_after_failure(std::string_view) {}

void show_title(std::string_view) {}

void restore_title() noexcept {}

}  // namespace sheaf::platform
