// Interrupted runs on POSIX.
#include <signal.h>

#include <atomic>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/pending_files.h"

namespace sheaf::platform {

namespace {

// Lock-free, so safe in the handler; read by the other threads.
std::atomic<bool> interrupted{false};

void clean_up_and_die(int sig) {
    interrupted = true;
    remove_pending_now();
    restore_console();
    // Ended by the signal itself, so the parent sees how the run ended.
    signal(sig, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
}

}  // namespace

bool ending_as_interrupted() noexcept { return interrupted; }

interrupts_elsewhere::interrupts_elsewhere() noexcept {
    static_assert(sizeof(sigset_t) <= 128, "sigset_t fits the saved mask");
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&interrupts, sig);
    pthread_sigmask(SIG_BLOCK, &interrupts, reinterpret_cast<sigset_t*>(before_));
}

interrupts_elsewhere::~interrupts_elsewhere() {
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(before_), nullptr);
}

void end_cleanly_when_interrupted() {
    struct sigaction action {};
    action.sa_handler = clean_up_and_die;
    sigemptyset(&action.sa_mask);
    // One cleanup at a time: the others wait until it has ended the process.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&action.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction before {};
        sigaction(sig, nullptr, &before);
        // A signal ignored by whoever started the run (nohup) stays ignored.
        if (before.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
    }
}

}  // namespace sheaf::platform
