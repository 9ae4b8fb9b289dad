#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/bulk_writer.h"

namespace sheaf::platform {

namespace {

// What O_DIRECT asks of buffers, offsets and lengths on any file system.
constexpr std::size_t alignment = 4096;
// Large enough that the disk sees long writes, small enough to stay cheap.
constexpr std::size_t block_size = std::size_t(8) << 20;

}  // namespace

void bulk_writer::aligned_free::operator()(char* p) const noexcept { std::free(p); }

bulk_writer::bulk_writer(std::FILE* file) noexcept : file_(file), behind_(file) {
    if (!file_ || std::fflush(file_) != 0) return;
    int fd = fileno(file_);
    if (fd < 0 || lseek(fd, 0, SEEK_CUR) != 0) return;
    int flags = fcntl(fd, F_GETFL);
    // Refused by file systems without it (tmpfs on older kernels, some FUSE ones).
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return;
    block_.reset(static_cast<char*>(std::aligned_alloc(alignment, block_size)));
    if (!block_) stop_direct();
}

bulk_writer::~bulk_writer() { stop_direct(); }

// True when O_DIRECT was on and now is off.
bool bulk_writer::stop_direct() noexcept {
    int fd = file_ ? fileno(file_) : -1;
    int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_DIRECT) && fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

bool bulk_writer::write(const void* data, std::size_t n) noexcept {
    if (!block_) {
        if (std::fwrite(data, 1, n, file_) != n) return false;
        behind_.wrote(n);
        return true;
    }
    auto* bytes = static_cast<const char*>(data);
    while (n > 0) {
        std::size_t take = std::min(n, block_size - held_);
        std::memcpy(block_.get() + held_, bytes, take);
        held_ += take;
        bytes += take;
        n -= take;
        if (held_ == block_size && !send(block_size)) return false;
    }
    return true;
}

// Writes the first `n` bytes held and keeps the rest at the start of the
// block. Only the last write of an output has a length that is not a
// multiple of the alignment, and it is made without O_DIRECT.
bool bulk_writer::send(std::size_t n) noexcept {
    int fd = fileno(file_);
    std::size_t done = 0;
    while (done < n) {
        ssize_t written = ::write(fd, block_.get() + done, n - done);
        if (written < 0 && errno == EINTR) continue;
        // A file system may take O_DIRECT at open and still refuse a write;
        // the ordinary way then takes over.
        if (written < 0 && errno == EINVAL && stop_direct()) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    std::memmove(block_.get(), block_.get() + n, held_ - n);
    held_ -= n;
    return true;
}

bool bulk_writer::finish() noexcept {
    if (!block_) return true;
    std::size_t aligned = held_ - held_ % alignment;
    if (aligned > 0 && !send(aligned)) return false;
    // The tail is shorter than a block: written the ordinary way.
    stop_direct();
    bool ok = send(held_);
    block_.reset();
    return ok;
}

}  // namespace sheaf::platform
