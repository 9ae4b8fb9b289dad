#pragma once
// Large outputs written the cheapest way the system offers. A run writes
// gigabytes that nobody reads back soon: on Linux they go straight to the
// disk (O_DIRECT) where the file system takes that, which spares the copy
// into fresh page cache that otherwise costs more than the writing itself.
// Elsewhere they go through stdio, written behind (write_behind.h).
#include <cstddef>
#include <cstdio>
#include <memory>

#include "platform/write_behind.h"

namespace sheaf::platform {

class bulk_writer {
  public:
    // `file` is at its start, with nothing buffered. It stays the caller's.
    explicit bulk_writer(std::FILE* file) noexcept;
    ~bulk_writer();
    bulk_writer(const bulk_writer&) = delete;
    bulk_writer& operator=(const bulk_writer&) = delete;

    // False with errno set when the bytes could not be written.
    bool write(const void* data, std::size_t n) noexcept;
    // Writes what it still holds and leaves the file at its end, for stdio to
    // go on with (append, flush, sync). False with errno set on failure.
    bool finish() noexcept;

  private:
    bool send(std::size_t n) noexcept;
    bool stop_direct() noexcept;

    std::FILE* file_;
    write_behind behind_;
    struct aligned_free {
        void operator()(char* p) const noexcept;
    };
    std::unique_ptr<char, aligned_free> block_;  // null when writing through stdio
    std::size_t held_ = 0;
};

}  // namespace sheaf::platform
