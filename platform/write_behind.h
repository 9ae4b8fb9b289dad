#pragma once
// Write-behind for large outputs. Left alone, the system keeps every written
// byte dirty in memory until the final sync, which then waits for all of it,
// and fills gigabytes of fresh page cache on the way. This starts writing
// each window back as soon as it is complete, waits for the one before, and
// then drops that one from the cache: the final sync waits for the tail only,
// and the run keeps reusing a few warm windows. On Windows, which has no such
// call, it does nothing and the final sync does all the work.
#include <cstdint>
#include <cstdio>

namespace sheaf::platform {

class write_behind {
  public:
    static constexpr std::int64_t window = std::int64_t(32) << 20;

    explicit write_behind(std::FILE* file) noexcept : file_(file) {}
    write_behind(const write_behind&) = delete;
    write_behind& operator=(const write_behind&) = delete;

    // Call after handing `n` more bytes to the file (stdio or its descriptor).
    void wrote(std::size_t n) noexcept {
        unsent_ += static_cast<std::int64_t>(n);
        if (unsent_ >= window) advance();
    }

  private:
    // Flushes stdio and hands the new window to the system. Advice only:
    // errors are left to the final flush and sync, which report them.
    void advance() noexcept;

    std::FILE* file_;
    std::int64_t unsent_ = 0;       // bytes written since the last window began
    std::int64_t started_ = 0;      // where the window being written back begins
    std::int64_t started_end_ = 0;  // and where it ends
};

}  // namespace sheaf::platform
