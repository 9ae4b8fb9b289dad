#include <fcntl.h>
#include <unistd.h>

#include "platform/write_behind.h"

namespace sheaf::platform {

void write_behind::advance() noexcept {
    unsent_ = 0;
    if (std::fflush(file_) != 0) return;
    int fd = fileno(file_);
    off_t end = lseek(fd, 0, SEEK_CUR);
    if (end <= started_end_) return;
#ifdef SYNC_FILE_RANGE_WRITE
    // Start the new window on its way, then wait for the one before it.
    sync_file_range(fd, started_end_, end - started_end_, SYNC_FILE_RANGE_WRITE);
    if (started_end_ > started_) {
        sync_file_range(fd, started_, started_end_ - started_,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        posix_fadvise(fd, started_, started_end_ - started_, POSIX_FADV_DONTNEED);
    }
#endif
    started_ = started_end_;
    started_end_ = end;
}

}  // namespace sheaf::platform
