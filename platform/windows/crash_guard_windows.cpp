// Large stack and fatal-exception handler on Windows.
#include <windows.h>

#include <csignal>
#include <cstring>
#include <process.h>

#include "platform/console.h"
#include "platform/crash_guard.h"
#include "platform/crash_subject.h"
#include "platform/pending_files.h"

namespace sheaf::platform {

namespace {

// Static, not on the stack: a stack overflow leaves little of it.
char line[crash_subject_size + 256];
wchar_t wide_line[sizeof line];

void write_line() {
    line[0] = '\0';
    std::strcat(line, crash_line);
    const char* subject = crash_subject();
    std::strcat(line, subject[0] ? subject : "?");
    std::strcat(line, "\r\n");
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0, done = 0;
    if (GetConsoleMode(h, &mode)) {
        int n = MultiByteToWideChar(CP_UTF8, 0, line, -1, wide_line, static_cast<int>(std::size(wide_line)));
        if (n > 1) WriteConsoleW(h, wide_line, static_cast<DWORD>(n - 1), &done, nullptr);
    } else {
        WriteFile(h, line, static_cast<DWORD>(std::strlen(line)), &done, nullptr);
    }
}

[[noreturn]] void end_run() {
    write_line();
    remove_pending_now();
    restore_title();
    TerminateProcess(GetCurrentProcess(), 1);
    ExitProcess(1);
}

LONG WINAPI on_fatal_exception(EXCEPTION_POINTERS*) { end_run(); }

void on_abort(int) { end_run(); }

// Room left for the handler once a stack overflow has used up the rest.
void keep_room_for_the_handler() {
    ULONG guarantee = 1 << 16;
    SetThreadStackGuarantee(&guarantee);
}

}  // namespace

// The stack itself is reserved by the executable (CMakeLists.txt, --stack),
// for every thread that does not ask for another size.
int run_guarded(const std::function<int()>& work) {
    keep_room_for_the_handler();
    SetUnhandledExceptionFilter(on_fatal_exception);
    std::signal(SIGABRT, on_abort);
    return work();
}

struct guarded_thread::state {
    std::function<void()> work;
    std::string subject;  // the starter's
    HANDLE thread = nullptr;
};

namespace {

unsigned __stdcall run_side_job(void* arg) {
    auto* s = static_cast<guarded_thread::state*>(arg);
    set_crash_subject(s->subject);
    keep_room_for_the_handler();
    s->work();
    return 0;
}

}  // namespace

// The run's own stack where it can be had, as large as the executable
// reserves; reserved, not committed.
guarded_thread::guarded_thread(std::function<void()> work) : state_(new state{std::move(work), crash_subject()}) {
    for (unsigned size : {1u << 30, 1u << 28}) {
        auto handle =
            _beginthreadex(nullptr, size, run_side_job, state_.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (handle == 0) continue;
        state_->thread = reinterpret_cast<HANDLE>(handle);
        started_ = true;
        return;
    }
}

guarded_thread::~guarded_thread() {
    if (!started_) return;
    WaitForSingleObject(state_->thread, INFINITE);
    CloseHandle(state_->thread);
}

}  // namespace sheaf::platform
