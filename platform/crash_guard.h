#pragma once
// The last line of defence against a file that makes a library crash: the
// work runs with a large stack, and a fatal signal (a stack overflow above
// all) ends the run with one line naming the file being read, after the
// pending files (platform/pending_files.h) are removed.
#include <functional>
#include <memory>
#include <string>

namespace sheaf::platform {

// Runs `work` with a stack far larger than a process's usual 8 MB (on POSIX on
// a thread of its own, the caller waiting; on Windows the executable reserves
// it), under the fatal-signal handler. Returns what `work` returns.
int run_guarded(const std::function<int()>& work);

// The file the calling thread is reading now: the one a crash on that
// thread names. A thread started by run_guarded or guarded_thread starts
// with its starter's.
void set_crash_subject(const std::string& path) noexcept;

// A thread doing part of the work beside run_guarded's, under the same
// guard and with a large stack of its own. It starts at once; the destructor
// waits for it to end. Where no thread can be had, `work` never runs, and
// started() says so. `work` must not throw.
class guarded_thread {
  public:
    explicit guarded_thread(std::function<void()> work);
    ~guarded_thread();
    guarded_thread(const guarded_thread&) = delete;
    guarded_thread& operator=(const guarded_thread&) = delete;
    bool started() const noexcept { return started_; }
    struct state;  // the platform's own

  private:
    std::unique_ptr<state> state_;
    bool started_ = false;
};

// The line a crash writes before the path. It stays out of the message table
// (shared/messages.h) on purpose: the table sits above this layer, words its
// lines with allocation, and reads the file system for absolute paths, none
// of which a signal handler may do. The handler writes these bytes as they are.
inline constexpr const char* crash_line = "sheaf: 文件结构嵌套过深或已损坏: ";

}  // namespace sheaf::platform
