#pragma once
// Owned descriptors and folder listings for the POSIX file layer. Each closes
// what it holds when it goes and leaves errno as it was, so the reason for a
// failure survives the cleanup after it.
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace sheaf::platform {

class descriptor {
  public:
    descriptor() = default;
    explicit descriptor(int fd) noexcept : fd_(fd) {}
    descriptor(descriptor&& other) noexcept : fd_(other.release()) {}
    descriptor& operator=(descriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) {
            int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// The entries of an open folder, read once through a listing of its own.
class folder_listing {
  public:
    // Lists the folder `folder` (a descriptor of it, which stays the caller's);
    // false from ok() with errno set when it cannot be listed.
    explicit folder_listing(int folder) noexcept;
    ~folder_listing();
    folder_listing(const folder_listing&) = delete;
    folder_listing& operator=(const folder_listing&) = delete;

    bool ok() const noexcept { return dir_ != nullptr; }
    // The next entry other than "." and ".."; null at the end, or on failure
    // with errno set (0 at the end).
    dirent* next() noexcept;

  private:
    DIR* dir_ = nullptr;
};

// open(2), also for a path longer than PATH_MAX: depth is bounded by the
// file system, not by the length of one system call's argument.
descriptor open_any_length(const std::string& p, int flags, mode_t mode = 0);

// A C stream over `fd`, which it then owns; null with errno set (and `fd`
// closed) on failure.
std::FILE* stream_of(descriptor fd, const char* mode) noexcept;

}  // namespace sheaf::platform
