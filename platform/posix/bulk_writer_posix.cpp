#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/bulk_writer.h"
#include "platform/interrupt.h"

namespace sheaf::platform {

namespace {

// What O_DIRECT asks of buffers, offsets and lengths on any file system.
constexpr std::size_t alignment = 4096;
// Large enough that the disk sees long writes, small enough to stay cheap.
constexpr std::size_t block_size = std::size_t(4) << 20;

// True when O_DIRECT was on and now is off.
bool stop_direct(int fd) noexcept {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_DIRECT) && fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

// Writes `n` bytes at the file's position: 0, or the errno of the failure.
int write_all(int fd, const char* data, std::size_t n) noexcept {
    while (n > 0) {
        ssize_t written = ::write(fd, data, n);
        if (written < 0 && errno == EINTR) continue;
        // A file system may take O_DIRECT at open and still refuse a write;
        // the ordinary way then takes over.
        if (written < 0 && errno == EINVAL && stop_direct(fd)) continue;
        if (written < 0) return errno;
        if (written == 0) return ENOSPC;
        data += written;
        n -= static_cast<std::size_t>(written);
    }
    return 0;
}

bool failed_with(int error) noexcept {
    if (error == 0) return false;
    errno = error;
    return true;
}

}  // namespace

void bulk_writer::aligned_free::operator()(char* p) const noexcept { std::free(p); }

bulk_writer::bulk_writer(std::FILE* file) noexcept : file_(file), behind_(file) {
    if (!file_ || std::fflush(file_) != 0) return;
    int fd = fileno(file_);
    if (fd < 0 || lseek(fd, 0, SEEK_CUR) != 0) return;
    int flags = fcntl(fd, F_GETFL);
    // Refused by file systems without it (tmpfs on older kernels, some FUSE ones).
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return;
    for (auto& b : blocks_) b.reset(static_cast<char*>(std::aligned_alloc(alignment, block_size)));
    if (!blocks_[0] || !blocks_[1]) {
        for (auto& b : blocks_) b.reset();
        stop_direct(fd);
    }
}

bulk_writer::~bulk_writer() {
    if (in_flight_.valid()) in_flight_.wait();
    if (file_ && fileno(file_) >= 0) stop_direct(fileno(file_));
}

bool bulk_writer::write(const void* data, std::size_t n) noexcept {
    if (!blocks_[0]) {
        if (std::fwrite(data, 1, n, file_) != n) return false;
        behind_.wrote(n);
        return true;
    }
    auto* bytes = static_cast<const char*>(data);
    while (n > 0) {
        std::size_t take = std::min(n, block_size - held_);
        std::memcpy(blocks_[filling_].get() + held_, bytes, take);
        held_ += take;
        bytes += take;
        n -= take;
        if (held_ == block_size && !hand_over()) return false;
    }
    return true;
}

// The full block goes to the disk in the background; the other one fills.
bool bulk_writer::hand_over() noexcept {
    if (!wait_for_disk()) return false;
    const int fd = fileno(file_);
    const char* block = blocks_[filling_].get();
    try {
        interrupts_elsewhere starting;  // the writing thread takes none of them
        in_flight_ = std::async(std::launch::async, write_all, fd, block, block_size);
    } catch (...) {
        // No thread to spare: written here, then.
        if (failed_with(write_all(fd, block, block_size))) return false;
    }
    filling_ ^= 1;
    held_ = 0;
    return true;
}

bool bulk_writer::wait_for_disk() noexcept { return !in_flight_.valid() || !failed_with(in_flight_.get()); }

bool bulk_writer::finish() noexcept {
    if (!blocks_[0]) return true;
    if (!wait_for_disk()) return false;
    const int fd = fileno(file_);
    const char* block = blocks_[filling_].get();
    const std::size_t aligned = held_ - held_ % alignment;
    int error = write_all(fd, block, aligned);
    // The tail is shorter than the alignment: written the ordinary way.
    stop_direct(fd);
    if (error == 0) error = write_all(fd, block + aligned, held_ - aligned);
    held_ = 0;
    for (auto& b : blocks_) b.reset();
    return !failed_with(error);
}

}  // namespace sheaf::platform
