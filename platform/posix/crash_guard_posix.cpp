// Large stack and fatal-signal handler on POSIX systems.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/crash_guard.h"
#include "platform/crash_subject.h"
#include "platform/interrupt.h"
#include "platform/pending_files.h"

namespace sheaf::platform {

namespace {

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
    const char* subject = crash_subject();
    write_all(subject[0] ? subject : "?");
    write_all("\n");
    remove_pending_now();
    _exit(1);
}

constexpr std::size_t handler_stack_size = 1 << 16;

// A stack overflow leaves no stack to run the handler on: it gets its own,
// one per thread. Returns the thread's alternate stack before, to be put back
// when the work is done (AddressSanitizer frees the one it finds when a
// thread ends).
stack_t use_handler_stack(char* stack) {
    stack_t alternate{}, previous{};
    alternate.ss_sp = stack;
    alternate.ss_size = handler_stack_size;
    if (sigaltstack(&alternate, &previous) != 0) previous.ss_flags = SS_DISABLE;
    return previous;
}

stack_t install_handler() {
    static char handler_stack[handler_stack_size];
    stack_t previous = use_handler_stack(handler_stack);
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
    std::string subject;  // the starter's
};

void* run_job(void* arg) {
    auto* j = static_cast<job*>(arg);
    set_crash_subject(j->subject);
    stack_t previous = install_handler();
    j->result = (*j->work)();
    sigaltstack(&previous, nullptr);
    return nullptr;
}

// Reserved, not committed: pages are only backed as the stack grows into them.
constexpr std::size_t stack_sizes[] = {std::size_t(1) << 30, std::size_t(1) << 28};

// Starts `run(arg)` on a thread with the largest of those stacks to be had.
bool start_thread(pthread_t& thread, void* (*run)(void*), void* arg) {
    for (std::size_t size : stack_sizes) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, size);
        int made = pthread_create(&thread, &attr, run, arg);
        pthread_attr_destroy(&attr);
        if (made == 0) return true;
    }
    return false;
}

}  // namespace

int run_guarded(const std::function<int()>& work) {
    job j{&work, 0, crash_subject()};
    pthread_t thread;
    if (start_thread(thread, run_job, &j)) {
        // Interruptions go to the run's thread, which may be renaming an output.
        interrupts_elsewhere waiting;
        pthread_join(thread, nullptr);
        return j.result;
    }
    // No room for a large stack: the usual one, still guarded.
    run_job(&j);
    return j.result;
}

struct guarded_thread::state {
    std::function<void()> work;
    std::string subject;
    pthread_t thread;
};

namespace {

void* run_side_job(void* arg) {
    auto* s = static_cast<guarded_thread::state*>(arg);
    set_crash_subject(s->subject);
    std::vector<char> handler_stack(handler_stack_size);
    stack_t previous = use_handler_stack(handler_stack.data());
    s->work();
    sigaltstack(&previous, nullptr);
    return nullptr;
}

}  // namespace

guarded_thread::guarded_thread(std::function<void()> work)
    : state_(new state{std::move(work), crash_subject(), pthread_t{}}) {
    interrupts_elsewhere starting;  // the new thread takes none of them
    started_ = start_thread(state_->thread, run_side_job, state_.get());
}

guarded_thread::~guarded_thread() {
    if (started_) pthread_join(state_->thread, nullptr);
}

}  // namespace sheaf::platform
