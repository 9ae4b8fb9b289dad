// Sources and other files read on POSIX systems, and the limit on open files.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/files.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/stat_stamp.h"

namespace sheaf::platform {

namespace {

// A regular file opened for reading; empty with errno set otherwise. Opened
// non-blocking, so a FIFO does not hold the run in open(). `stamp`, when
// given, is what the file was as it was opened.
descriptor open_regular(const std::string& p, file_stamp* stamp = nullptr) {
    if (p.empty()) {
        errno = ENOENT;
        return {};
    }
    descriptor fd = open_any_length(p, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!fd) return fd;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return {};
    // Checked on the open descriptor, not the path, so the file tested is the one later read even
    // if the name is replaced meanwhile.
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return {};
    }
    // Only O_NONBLOCK is cleared; the other status flags are read back and kept.
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    if (stamp) *stamp = stamp_from(st);
    return fd;
}

}  // namespace

std::FILE* open_read(const std::string& p) {
    descriptor fd = open_regular(p);
    return fd ? stream_of(std::move(fd), "rb") : nullptr;
}

source_file open_source(const std::string& p) {
    source_file f;
    // Failure does not throw: the caller has to check the result.
    f.native_ = open_regular(p, &f.opened_).release();
    return f;
}

source_file source_of(std::FILE* f) {
    source_file copy;
    // A duplicate with its own lifetime, so closing `f` leaves it usable. The two share one file
    // position, which read_at leaves alone by using pread.
    descriptor fd(fcntl(fileno(f), F_DUPFD_CLOEXEC, 0));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0) return copy;
    copy.opened_ = stamp_from(st);
    copy.native_ = fd.release();
    return copy;
}

// Loops because pread may return less than asked. Fewer bytes than `length` means the file ended:
// 100 bytes asked at offset 950 of a 1000-byte file give 50, then 0, so 50 is returned. An error
// gives -1, even after some bytes were read.
std::int64_t source_view::read_at(std::int64_t offset, char* out, std::size_t length) const {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = pread(static_cast<int>(native_), out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t source_view::size() const {
    struct stat st {};
    if (fstat(static_cast<int>(native_), &st) != 0) return -1;
    return st.st_size;
}

file_stamp source_view::stamp() const noexcept {
    struct stat st {};
    if (fstat(static_cast<int>(native_), &st) != 0) return {};
    return stamp_from(st);
}

// The member is reset before the descriptor is closed, so a repeated call cannot close a number
// reused since.
void source_file::close() noexcept { descriptor closing(static_cast<int>(std::exchange(native_, closed))); }

void raise_open_file_limit() noexcept {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    if (lim.rlim_cur == lim.rlim_max) return;
    // A process may raise its soft limit up to the hard one without privileges.
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
}

std::uint64_t open_file_limit() noexcept {
    rlimit lim{};
    // 0 stands for unlimited or unknown, not for no files allowed.
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
    return lim.rlim_cur;
}

}  // namespace sheaf::platform
