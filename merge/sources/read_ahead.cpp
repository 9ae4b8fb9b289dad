#include "merge/sources/read_ahead.h"

#include <qpdf/QTC.hh>

#include "merge/sources/handle_input.h"

namespace sheaf {

read_ahead::read_ahead(std::vector<source>& sources, std::size_t limit)
    : sources_(sources), limit_(limit), failures_(sources.size()), done_(sources.size(), false) {
    // QPDF 11.3's coverage hook, called all over the library, adds the
    // library's name to a table of its own on the first call and only looks
    // it up after. That first call is made here, before two threads could
    // make it at once.
    QTC::TC("qpdf", "sheaf reads ahead");
    thread_ = std::make_unique<platform::guarded_thread>([this] { read_all(); });
    if (!thread_->started()) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
}

read_ahead::~read_ahead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.reset();
}

bool read_ahead::room() const { return next_ < sources_.size() && next_ < taken_ + limit_; }

void read_ahead::prepare_next(std::unique_lock<std::mutex>& lock) {
    std::size_t i = next_++;
    lock.unlock();
    std::exception_ptr failed;
    try {
        prepare(sources_[i]);
    } catch (...) {
        failed = std::current_exception();
    }
    lock.lock();
    failures_[i] = failed;
    done_[i] = true;
    changed_.notify_all();
}

void read_ahead::read_all() {
    thread_read_buffer buffer;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_ && next_ < sources_.size()) {
        if (room()) {
            prepare_next(lock);
            continue;
        }
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock);
        waiting_ = false;
    }
    finished_ = true;
    changed_.notify_all();
}

source& read_ahead::take(std::size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    taken_ = i;
    // Rather than wait for the second thread, this one prepares source `i`
    // when nobody has started it, and while the second thread is on `i`, the
    // next ones there is room for: both threads keep working.
    while (!done_[i]) {
        if (next_ == i || room())
            prepare_next(lock);
        else
            changed_.wait(lock);
    }
    taken_ = i + 1;  // room for one more
    changed_.notify_all();
    if (failures_[i]) std::rethrow_exception(failures_[i]);
    return sources_[i];
}

}  // namespace sheaf
