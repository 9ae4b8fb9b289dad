#include "merge/sources/source_handle.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <atomic>
#include <list>
#include <mutex>
#include <optional>

#include "merge/sources/handle_input.h"
#include "shared/messages.h"

namespace sheaf {

std::size_t sources_kept_open() {
    // All but an eighth of what the process may open (at least 64 left to
    // the outputs, the copies and MuPDF): a source closed and opened again
    // costs system calls, and with a quarter kept 10,000 one-page sources took
    // twice the system time. Beyond 65,536 the kernel's memory for open files
    // would grow for little.
    static const std::size_t kept = [] {
        std::uint64_t limit = platform::open_file_limit();
        if (limit == 0) return std::size_t(4096);
        std::uint64_t reserve = std::max<std::uint64_t>(64, limit / 8);
        return static_cast<std::size_t>(std::clamp<std::uint64_t>(limit > reserve ? limit - reserve : 0, 8, 65536));
    }();
    return kept;
}

// The file of one source, open or closed, and what went wrong with it.
//
// Reading an open file takes no lock: the merge and the reading-ahead thread
// read at once, and a shared lock on every read made them wait on each other.
// `holds_` counts the readers of an open file; the pool closes a file only by
// turning a count of 0 into -1 (closing) under its lock, so a reader that got
// its count in first keeps the file open, and one that comes during the
// closing sees -1 and takes the pool's lock, which waits for it to end.
class reopening_file : public byte_source {
  public:
    explicit reopening_file(std::string path) : path_(std::move(path)) {}
    ~reopening_file() { close_for_good(); }

    // Opens the file the first time; false with the system's error set.
    bool open_first();
    // Takes a file opened already, which stays open until closed for good.
    // `counted`: its place among the copies kept open is taken already.
    void keep_open(platform::source_file open, bool counted);
    // Makes sure the file is open and keeps it so until release(); false
    // with errno set when it cannot be opened, or is not the file it was.
    bool acquire();
    void release();
    // Closes the file for good.
    void close_for_good();
    // The line the run ends with for this file, if one.
    std::optional<message> trouble(platform::system_error& why);

    platform::source_view view() const { return file_.view(); }

    std::int64_t read_at(std::int64_t offset, char* out, std::size_t length) override;
    std::int64_t size() override { return first_.length; }

  private:
    // Keeps the file open for a reader without the pool's lock, if it can.
    bool acquire_open();
    // What follows is the pool's, under its lock.
    bool acquire_locked();
    // Opens the file, after making room, for the caller to check before
    // readers may use it (open_).
    void open_locked();
    // Closes the file unless someone reads it; true when it is closed.
    bool close_locked();

    const std::string path_;
    platform::file_stamp first_;  // as first opened
    platform::source_file file_;
    std::atomic<int> holds_{0};  // readers of the open file; -1 while it closes
    std::atomic<bool> open_{false};
    std::atomic<bool> used_{false};  // read since the pool last looked
    std::atomic<bool> closed_for_good_{false};
    bool kept_open_ = false;  // never closed before the end, nor in the ring
    std::list<reopening_file*>::iterator place_;  // in the ring, while open
    std::optional<message> trouble_;
    platform::system_error why_;
};

namespace {

// The open sources, the one opened first first. Room is made as a clock:
// a file read since the pool last came by gets a second turn.
struct open_files {
    std::mutex mutex;
    std::list<reopening_file*> ring;
    std::size_t kept_open = 0;  // files held open outside the ring
};

open_files& pool() {
    static open_files* files = new open_files;  // used to the very end of the process
    return *files;
}

}  // namespace

void reopening_file::open_locked() {
    // Room first: the files nobody reads close, oldest first, unless read
    // since the last time round. Twice round the ring at most, as held ones
    // stay open: then this one opens beyond the bound.
    auto& ring = pool().ring;
    const std::size_t room = sources_kept_open() - std::min(pool().kept_open, sources_kept_open() / 2);
    for (std::size_t looked = 0, most = 2 * ring.size(); ring.size() >= room && looked < most; ++looked) {
        reopening_file* other = ring.front();
        if (other->used_.exchange(false, std::memory_order_relaxed) || !other->close_locked())
            ring.splice(ring.end(), ring, ring.begin());
    }
    file_ = platform::open_source(path_);
    if (!file_) return;
    place_ = ring.insert(ring.end(), this);
}

bool reopening_file::close_locked() {
    if (!file_) return true;
    int none = 0;
    if (!holds_.compare_exchange_strong(none, -1)) return false;
    open_.store(false);
    if (kept_open_)
        --pool().kept_open;
    else
        pool().ring.erase(place_);
    file_.close();
    holds_.store(0);
    return true;
}

bool reopening_file::open_first() {
    std::lock_guard<std::mutex> lock(pool().mutex);
    open_locked();
    if (!file_) return false;
    first_ = file_.opened_as();
    open_.store(true);
    return true;
}

void reopening_file::keep_open(platform::source_file open, bool counted) {
    std::lock_guard<std::mutex> lock(pool().mutex);
    file_ = std::move(open);
    first_ = file_.opened_as();
    kept_open_ = true;
    if (!counted) ++pool().kept_open;
    open_.store(true);
}

bool reopening_file::acquire_open() {
    if (closed_for_good_.load()) return false;
    int h = holds_.load();
    while (h >= 0) {
        if (holds_.compare_exchange_weak(h, h + 1)) {
            if (open_.load() && !closed_for_good_.load()) {
                if (!used_.load(std::memory_order_relaxed)) used_.store(true, std::memory_order_relaxed);
                return true;
            }
            release();
            return false;
        }
    }
    return false;
}

bool reopening_file::acquire() {
    if (acquire_open()) return true;
    std::lock_guard<std::mutex> lock(pool().mutex);
    return acquire_locked();
}

bool reopening_file::acquire_locked() {
    if (closed_for_good_.load() || trouble_ || (kept_open_ && !file_)) {
        errno = EBADF;
        return false;
    }
    if (!file_) {
        open_locked();
        if (!file_) {
            // A file no longer there was taken away, or replaced, mid-run.
            why_ = platform::last_system_error();
            trouble_ = why_.kind == platform::trouble::not_found ? message::source_changed : message::source_not_opened;
            return false;
        }
        if (file_.opened_as() != first_) {
            trouble_ = message::source_changed;
            close_locked();
            errno = EBADF;
            return false;
        }
        open_.store(true);
    }
    holds_.fetch_add(1);
    return true;
}

void reopening_file::release() {
    int saved = errno;
    // The last reader of a file closed for good closes it.
    if (holds_.fetch_sub(1) == 1 && closed_for_good_.load()) {
        std::lock_guard<std::mutex> lock(pool().mutex);
        close_locked();
    }
    errno = saved;
}

void reopening_file::close_for_good() {
    std::lock_guard<std::mutex> lock(pool().mutex);
    closed_for_good_.store(true);
    // Readers still at it close it as the last one goes.
    close_locked();
}

std::optional<message> reopening_file::trouble(platform::system_error& why) {
    std::lock_guard<std::mutex> lock(pool().mutex);
    if (!trouble_ && file_ && !file_.unchanged()) trouble_ = message::source_changed;
    why = why_;
    return trouble_;
}

std::int64_t reopening_file::read_at(std::int64_t offset, char* out, std::size_t length) {
    if (!acquire()) return -1;
    std::int64_t n = file_.view().read_at(offset, out, length);
    if (n < 0) {
        platform::system_error why = platform::last_system_error();
        std::lock_guard<std::mutex> lock(pool().mutex);
        if (!trouble_) {
            trouble_ = message::source_incomplete;
            why_ = why;
        }
    }
    release();
    return n;
}

source_handle::source_handle(const std::string& p) {
    auto file = std::make_shared<reopening_file>(p);
    if (file->open_first()) file_ = std::move(file);
}

source_handle::source_handle(platform::source_file open, const std::string& p, copy_place place) {
    file_ = std::make_shared<reopening_file>(p);
    file_->keep_open(std::move(open), place.held_);
    place.held_ = false;  // the file gives it back as it closes
}

copy_place copy_place::take() {
    copy_place place;
    std::lock_guard<std::mutex> lock(pool().mutex);
    if (pool().kept_open < sources_kept_open() / 2) {
        ++pool().kept_open;
        place.held_ = true;
    }
    return place;
}

copy_place& copy_place::operator=(copy_place&& other) noexcept {
    if (this != &other) {
        copy_place gone(std::move(*this));
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

copy_place::~copy_place() {
    if (!held_) return;
    std::lock_guard<std::mutex> lock(pool().mutex);
    --pool().kept_open;
}

source_handle& source_handle::operator=(source_handle&& other) noexcept {
    if (this != &other) {
        if (file_) file_->close_for_good();
        file_ = std::move(other.file_);
    }
    return *this;
}

source_handle::~source_handle() {
    if (file_) file_->close_for_good();
}

std::shared_ptr<InputSource> source_handle::input(const std::string& description) const {
    return input_from(description, file_);
}

source_handle::held::~held() { file_->release(); }

platform::source_view source_handle::held::view() const { return file_->view(); }

source_handle::held source_handle::hold(const std::string& shown) const {
    if (!file_->acquire()) {
        check_read_whole(shown);
        fail(message::source_not_opened, shown, platform::last_system_error());
    }
    return held(file_);
}

void source_handle::check_read_whole(const std::string& shown) const {
    platform::system_error why;
    if (auto what = file_->trouble(why)) {
        if (*what == message::source_changed) throw changed_during_merge(shown);
        fail(*what, shown, why);
    }
}

}  // namespace sheaf
