// Console dialogue on POSIX terminals and pipes. Text passes through as UTF-8 bytes.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/console.h"

namespace sheaf::platform {

namespace {

termios saved_terminal;
volatile sig_atomic_t terminal_changed = 0;

void restore_terminal() {
    if (terminal_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        terminal_changed = 0;
    }
}

// Ctrl-C or a kill while echo is off: give the user a working terminal back, then die as asked.
void restore_and_reraise(int sig) {
    restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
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

    struct sigaction action {}, old_int{}, old_term{}, old_hup{}, old_quit{};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old_int);
    sigaction(SIGTERM, &action, &old_term);
    sigaction(SIGHUP, &action, &old_hup);
    sigaction(SIGQUIT, &action, &old_quit);

    termios quiet = saved_terminal;
    quiet.c_lflag &= ~(ECHO | ECHOE | ECHOK);
    quiet.c_lflag |= ECHONL;  // the terminal still moves to a new line on Enter
    terminal_changed = 1;
    // Echo goes off before the prompt shows, so nothing typed after it is seen.
    // TCSANOW keeps what was typed ahead.
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    write_prompt(prompt);

    auto answer = read_answer();

    restore_terminal();
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return answer;
}

void write_error_line(std::string_view text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// A terminal outlives the programs started in it.
void hold_window_after_failure(std::string_view) {}

}  // namespace sheaf::platform
