/*
 * Condenses what stat reports about a file into one stamp, from a filled-in struct or an open
 * stream.
 */
#include <sys/stat.h>

#include "platform/file_stamp.h"
#include "platform/posix/stat_stamp.h"

namespace sheaf::platform {

file_stamp stamp_from(const struct stat& st) noexcept {
    // Widened before multiplying, so a 32-bit time_t cannot overflow: 2 s and 5 ns give
    // 2000000005.
    auto nanoseconds = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size), nanoseconds(st.st_mtim),
            nanoseconds(st.st_ctim)};
}

file_stamp stamp_of(std::FILE* f) noexcept {
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) return {};
    file_stamp stamp = stamp_from(st);
    // Overwrites what stamp_from filled in, so this field tells nothing about a stream's file.
    stamp.changed = 0;
    return stamp;
}

}  // namespace sheaf::platform
