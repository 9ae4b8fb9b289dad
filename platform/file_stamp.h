#pragma once
// Which file an open handle reaches, how long it is and when it last
// changed: two stamps that agree name the same file, unchanged in between.
#include <cstdint>
#include <cstdio>

namespace sheaf::platform {

struct file_stamp {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::int64_t length = -1;
    std::int64_t modified = 0;  // nanoseconds on POSIX; on Windows kept for sources only
    bool operator==(const file_stamp&) const = default;
};

// The stamp of what reached the system for an open file (flush a file being
// written first); length -1 when the system could not tell.
file_stamp stamp_of(std::FILE* f) noexcept;

}  // namespace sheaf::platform
