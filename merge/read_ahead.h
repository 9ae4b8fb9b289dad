#pragma once
// Reading sources ahead. A source's own part of the merge, parsing it and
// walking its objects for check_nesting, needs nothing of the merged
// document; on a second thread it runs while the merge copies the pages of
// the sources before. Where the merge would have to wait for that thread, it
// reads the next source still untouched itself. QPDF objects are never
// shared between the threads: a source is its reader's until the merge takes
// it, and the merge's from then on. Sources that are encrypted or that QPDF
// cannot read are left to the merge, which goes on from what was read.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "merge/source_reader.h"
#include "platform/crash_guard.h"
#include "platform/files.h"

namespace sheaf {

// What was made of one source ahead of the merge.
struct source_read_ahead {
    // read_without_password's result, for read_source; none when it could
    // not be had (memory ran out).
    std::optional<parse_result> reading;
    // Whether check_nesting ran on an unencrypted document read, and what it
    // threw, for the merge to throw in its place.
    bool checked = false;
    std::exception_ptr nesting_failure;
};

class read_ahead {
  public:
    // Starts on `paths`, open as `files`: each handle must stay open until
    // its source is taken or this is gone.
    read_ahead(const std::vector<std::string>& paths, const std::vector<platform::source_file>& files);
    // Stops reading ahead, waiting for the source under way.
    ~read_ahead();
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    // Source `i`, read ahead; taken in order, each once.
    source_read_ahead take(std::size_t i);

  private:
    void read_all();
    // Reads the next source nobody has taken up, unlocking `lock` meanwhile;
    // false when none is left or reading has stopped.
    bool read_next(std::unique_lock<std::mutex>& lock);

    const std::vector<std::string>& paths_;
    std::vector<platform::source_view> views_;
    std::vector<source_read_ahead> read_;
    std::vector<bool> done_;
    std::size_t next_ = 0;  // the first source nobody has taken up
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::unique_ptr<platform::guarded_thread> thread_;  // last: it goes first
};

}  // namespace sheaf
