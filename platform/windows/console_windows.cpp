// Console dialogue on Windows. On a console, text goes through the UTF-16
// console calls, so Chinese survives whatever the console's code page is;
// through a pipe or a file it is UTF-8 bytes, as on other systems.
#include <windows.h>

#include <atomic>
#include <climits>
#include <string>

#include "platform/console.h"
#include "platform/windows/wide.h"

namespace sheaf::platform {

namespace {

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

void write_to(DWORD which, std::string_view text) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
    if (is_console(h)) {
        std::wstring wide = to_wide(text);
        const wchar_t* p = wide.data();
        size_t left = wide.size();
        while (left > 0) {
            DWORD done = 0;
            if (!WriteConsoleW(h, p, static_cast<DWORD>(left), &done, nullptr) || done == 0) return;
            p += done;
            left -= done;
        }
        return;
    }
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        DWORD done = 0;
        if (!WriteFile(h, p, static_cast<DWORD>(left), &done, nullptr) || done == 0) return;
        p += done;
        left -= done;
    }
}

// What was read from standard input beyond the current line, kept for the next answer.
std::string pending_bytes;     // from a pipe or a file
std::wstring pending_console;  // from a console

// Takes one line out of `pending`, without its "\n" or "\r\n".
template <class Text>
bool take_line(Text& pending, Text& line) {
    auto end = pending.find(typename Text::value_type('\n'));
    if (end == Text::npos) return false;
    line.assign(pending, 0, end);
    pending.erase(0, end + 1);
    if (!line.empty() && line.back() == typename Text::value_type('\r')) line.pop_back();
    return true;
}

std::optional<std::string> read_console_line(HANDLE in) {
    std::wstring line;
    while (!take_line(pending_console, line)) {
        wchar_t buf[1024];
        DWORD got = 0;
        // Nothing read: the read was cut short (Ctrl-C) or the console is gone.
        if (!ReadConsoleW(in, buf, 1024, &got, nullptr) || got == 0) {
            if (pending_console.empty()) return std::nullopt;
            line.swap(pending_console);
            break;
        }
        pending_console.append(buf, got);
        // Ctrl-Z typed at the start of a line is the console's end of input.
        if (pending_console.front() == L'\x1a') {
            pending_console.clear();
            return std::nullopt;
        }
    }
    return to_utf8(line);
}

std::optional<std::string> read_byte_line(HANDLE in) {
    std::string line;
    while (!take_line(pending_bytes, line)) {
        char buf[4096];
        DWORD got = 0;
        if (in == nullptr || in == INVALID_HANDLE_VALUE || !ReadFile(in, buf, sizeof buf, &got, nullptr) || got == 0) {
            if (pending_bytes.empty()) return std::nullopt;
            line.swap(pending_bytes);  // last line without a line end
            break;
        }
        pending_bytes.append(buf, got);
    }
    return line;
}

HANDLE echo_console = nullptr;
DWORD saved_mode = 0;
std::atomic<bool> echo_changed{false};

struct echo_off {
    echo_off(HANDLE in) {
        echo_console = in;
        echo_changed = true;
        SetConsoleMode(in, saved_mode & ~DWORD(ENABLE_ECHO_INPUT));
    }
    ~echo_off() { restore_console(); }
};

// The title the console had before show_title, and whether it is to be given back.
std::wstring saved_title;
enum class title_state { untouched, changed, no_console, restored };
std::atomic<title_state> title{title_state::untouched};
// Set while a title is being set, so that restoring waits for it. A flag,
// not a mutex: the crash handler may find it set by its own thread.
std::atomic_flag title_busy = ATOMIC_FLAG_INIT;

struct title_held {
    bool held = false;
    // At most `tries` turns of waiting; then without it.
    explicit title_held(int tries) {
        for (int i = 0; i < tries && !(held = !title_busy.test_and_set(std::memory_order_acquire)); ++i)
            SwitchToThread();
    }
    ~title_held() {
        if (held) title_busy.clear(std::memory_order_release);
    }
};

}  // namespace

void write_prompt(std::string_view text) { write_to(STD_OUTPUT_HANDLE, text); }

std::optional<std::string> read_answer() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    return is_console(in) ? read_console_line(in) : read_byte_line(in);
}

std::optional<std::string> read_secret_answer(std::string_view prompt) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!is_console(in) || !GetConsoleMode(in, &saved_mode)) {
        write_prompt(prompt);
        return read_answer();
    }
    std::optional<std::string> answer;
    {
        // Echo goes off before the prompt shows, so nothing typed after it is seen.
        echo_off quiet(in);
        write_prompt(prompt);
        answer = read_console_line(in);
    }
    // Enter was not echoed either: move on to a new line as a terminal would.
    if (answer && is_console(GetStdHandle(STD_OUTPUT_HANDLE))) write_prompt("\r\n");
    return answer;
}

void restore_console() noexcept {
    if (echo_changed.exchange(false)) SetConsoleMode(echo_console, saved_mode);
}

void show_title(std::string_view text) {
    title_held hold(INT_MAX);
    if (title == title_state::restored || title == title_state::no_console) return;
    if (title == title_state::untouched) {
        // The title can be up to 64 KiB; the call returns 0 for an empty one too.
        std::wstring old(32768, L'\0');
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetConsoleTitleW(old.data(), static_cast<DWORD>(old.size()));
        // No console, or none whose title can be read: nothing to change or give back.
        if (n == 0 && GetLastError() != ERROR_SUCCESS) {
            title = title_state::no_console;
            return;
        }
        old.resize(n);
        saved_title = std::move(old);
    }
    if (SetConsoleTitleW(to_wide(text).c_str())) title = title_state::changed;
}

void restore_title() noexcept {
    // A title being set is done in a moment; a thread that crashed while
    // setting one never lets go, and the title is given back regardless.
    title_held hold(10000);
    if (title.exchange(title_state::restored) == title_state::changed) SetConsoleTitleW(saved_title.c_str());
}

void write_error_line(std::string_view text) { write_to(STD_ERROR_HANDLE, std::string(text) + "\n"); }

void hold_window_after_failure(std::string_view prompt) {
    // Explorer gives a double-clicked program a console of its own: then this
    // process is the only one on it. Started from cmd, cmd is on it too.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) return;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!is_console(in)) return;
    // Whatever was typed ahead is not the answer to this question.
    pending_console.clear();
    FlushConsoleInputBuffer(in);
    write_to(STD_ERROR_HANDLE, prompt);
    read_console_line(in);
}

}  // namespace sheaf::platform
