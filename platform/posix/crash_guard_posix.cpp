// Large stack and fatal-signal handler on POSIX systems.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/crash_guard.h"
#include "platform/pending_files.h"

namespace sheaf::platform {

namespace {

char subject[4096];
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void write_all(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = write(2, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Async-signal-safe calls only: the heap and stdio may be mid-change. Left
// out of AddressSanitizer, which would warn about the stack it runs on.
__attribute__((no_sanitize("address"))) void on_fatal_signal(int) {
    write_all(crash_line);
    write_all(subject[0] ? subject : "?");
    write_all("\n");
    remove_pending_now();
    _exit(1);
}

// Returns the thread's alternate stack before, to be put back when the work
// is done (AddressSanitizer frees the one it finds when a thread ends).
stack_t install_handler() {
    // A stack overflow leaves no stack to run the handler on: it gets its own.
    static char handler_stack[1 << 16];
    stack_t alternate{}, previous{};
    alternate.ss_sp = handler_stack;
    alternate.ss_size = sizeof handler_stack;
    if (sigaltstack(&alternate, &previous) != 0) previous.ss_flags = SS_DISABLE;
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : fatal_signals) sigaction(s, &action, nullptr);
    return previous;
}

struct job {
    const std::function<int()>* work;
    int result;
};

void* run_job(void* arg) {
    auto* j = static_cast<job*>(arg);
    stack_t previous = install_handler();
    j->result = (*j->work)();
    sigaltstack(&previous, nullptr);
    return nullptr;
}

// Reserved, not committed: pages are only backed as the stack grows into them.
constexpr std::size_t stack_sizes[] = {std::size_t(1) << 30, std::size_t(1) << 28};

}  // namespace

int run_guarded(const std::function<int()>& work) {
    job j{&work, 0};
    for (std::size_t size : stack_sizes) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, size);
        pthread_t thread;
        int made = pthread_create(&thread, &attr, run_job, &j);
        pthread_attr_destroy(&attr);
        if (made != 0) continue;
        pthread_join(thread, nullptr);
        return j.result;
    }
    // No room for a large stack: the usual one, still guarded.
    run_job(&j);
    return j.result;
}

void set_crash_subject(const std::string& path) noexcept {
    std::size_t n = std::min(path.size(), sizeof subject - 1);
    std::memcpy(subject, path.data(), n);
    subject[n] = '\0';
}

}  // namespace sheaf::platform
