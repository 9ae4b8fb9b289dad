#pragma once
// Preparing sources ahead. A source's own part of the merge (merge/sources/source.h)
// needs nothing of the merged document; on a second thread it runs while the
// merge copies the pages of the sources before. Where the merge would have
// to wait for that thread, it prepares the source it needs itself. A source
// is the preparing thread's until the merge takes it, and the merge's from
// then on: QPDF objects are never shared between the threads.
//
// The reader stays at most `sources_ahead` sources ahead of the merge, so
// that parsed documents do not pile up when the merge is the slower side.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "merge/sources/source.h"
#include "platform/crash_guard.h"

namespace sheaf {

// One source under way and the next ones waiting: enough to keep the merge
// from waiting on a run of small sources after a large one, while what the
// parsed documents hold (their objects, never their streams' data) stays a
// few sources' worth.
inline constexpr std::size_t sources_ahead = 4;

class read_ahead {
  public:
    // Starts preparing `sources`, in order, at most `limit` of them ahead of
    // the merge. The vector stays as it is (no source added or removed) as
    // long as this lives.
    explicit read_ahead(std::vector<source>& sources, std::size_t limit = sources_ahead);
    // Stops preparing ahead, waiting for the source under way.
    ~read_ahead();
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    // Source `i`, prepared; taken in order, each once. Throws what preparing
    // it threw.
    source& take(std::size_t i);

  private:
    friend struct read_ahead_probe;  // what the tests look at, in their own header

    void read_all();
    bool room() const;
    // Prepares the next source nobody has started, unlocking `lock` meanwhile.
    void prepare_next(std::unique_lock<std::mutex>& lock);

    std::vector<source>& sources_;
    const std::size_t limit_;
    std::vector<std::exception_ptr> failures_;
    std::vector<bool> done_;
    std::size_t next_ = 0;   // the first source nobody has started
    std::size_t taken_ = 0;  // the first source the merge has not taken
    bool waiting_ = false;   // the second thread waits for room
    bool finished_ = false;  // the second thread has ended, or never started
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<platform::guarded_thread> thread_;  // last: it goes first
};

}  // namespace sheaf
