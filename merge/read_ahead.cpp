#include "merge/read_ahead.h"

#include <qpdf/QTC.hh>

#include "merge/handle_input.h"
#include "merge/nesting_check.h"

namespace sheaf {

read_ahead::read_ahead(const std::vector<std::string>& paths, const std::vector<platform::source_file>& files)
    : paths_(paths), read_(paths.size()), done_(paths.size(), false) {
    views_.reserve(files.size());
    for (const auto& file : files) views_.push_back(file.view());
    // QPDF 11.3's coverage hook, called all over the library, adds the
    // library's name to a table of its own on the first call and only looks
    // it up after. That first call is made here, before two threads could
    // make it at once.
    QTC::TC("qpdf", "sheaf reads ahead");
    thread_ = std::make_unique<platform::guarded_thread>([this] { read_all(); });
}

read_ahead::~read_ahead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    thread_.reset();
}

namespace {

// A source's own part of the merge, on the calling thread.
source_read_ahead read_early(const std::string& path, platform::source_view handle) {
    platform::set_crash_subject(path);
    source_read_ahead source;
    try {
        source.reading = read_without_password(path, handle);
        auto& doc = source.reading->doc;
        if (doc && !doc->isEncrypted()) {
            source.checked = true;
            try {
                check_nesting(*doc, path);
            } catch (...) {
                source.nesting_failure = std::current_exception();
            }
        }
    } catch (...) {
        // Out of memory, say: the merge reads this one itself.
        source = {};
    }
    return source;
}

}  // namespace

bool read_ahead::read_next(std::unique_lock<std::mutex>& lock) {
    if (stop_ || next_ == paths_.size()) return false;
    std::size_t i = next_++;
    lock.unlock();
    source_read_ahead source = read_early(paths_[i], views_[i]);
    lock.lock();
    read_[i] = std::move(source);
    done_[i] = true;
    ready_.notify_all();
    return true;
}

void read_ahead::read_all() {
    thread_read_buffer buffer;
    std::unique_lock<std::mutex> lock(mutex_);
    while (read_next(lock)) {
    }
}

source_read_ahead read_ahead::take(std::size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Rather than wait for the second thread, this one reads the next source
    // nobody has taken up yet (source `i` itself when it comes to that).
    while (!done_[i])
        if (!read_next(lock)) ready_.wait(lock);
    return std::move(read_[i]);
}

}  // namespace sheaf
