#pragma once
// Which file an open handle reaches, how long it is and when it last
// changed: two stamps that agree name the same file, unchanged in between.
// The change time is the system's own (POSIX ctime, Windows ChangeTime):
// every write moves it, and no program can put it back as `touch`, `cp -p`
// or `rsync -t` put back the modification time.
#include <cstdint>
#include <cstdio>

namespace sheaf::platform {

struct file_stamp {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::int64_t length = -1;
    std::int64_t modified = 0;  // nanoseconds on POSIX; on Windows kept for sources only
    std::int64_t changed = 0;   // the change time, the same way; kept for sources only
    // Spelled out: the fuzz build is C++17, which has no defaulted comparisons.
    bool operator==(const file_stamp& o) const {
        return volume == o.volume && file == o.file && length == o.length && modified == o.modified &&
               changed == o.changed;
    }
    bool operator!=(const file_stamp& o) const { return !(*this == o); }
};

// The stamp of what reached the system for an open file (flush a file being
// written first); length -1 when the system could not tell. Without the
// change time, which moving the file into place moves too.
file_stamp stamp_of(std::FILE* f) noexcept;

}  // namespace sheaf::platform
