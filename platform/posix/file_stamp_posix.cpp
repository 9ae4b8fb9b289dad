#include <sys/stat.h>

#include "platform/file_stamp.h"
#include "platform/posix/stat_stamp.h"

namespace sheaf::platform {

file_stamp stamp_from(const struct stat& st) noexcept {
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

file_stamp stamp_of(std::FILE* f) noexcept {
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) return {};
    return stamp_from(st);
}

}  // namespace sheaf::platform
