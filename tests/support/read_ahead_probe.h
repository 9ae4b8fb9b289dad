#pragma once
// A look inside a read_ahead for the tests: its state, waited for without timing.
#include <cstddef>
#include <mutex>

#include "merge/sources/read_ahead.h"

namespace sheaf {

struct read_ahead_probe {
    // The sources prepared, or being prepared, and not taken yet: never more
    // than the limit.
    static std::size_t held(read_ahead& a) {
        std::lock_guard<std::mutex> lock(a.mutex_);
        return a.next_ - a.taken_;
    }
    // Waits until the second thread has stopped, for lack of room or of sources.
    static void wait_until_idle(read_ahead& a) {
        std::unique_lock<std::mutex> lock(a.mutex_);
        a.changed_.wait(lock, [&a] { return a.finished_ || (a.waiting_ && !a.room()); });
    }
};

}  // namespace sheaf
