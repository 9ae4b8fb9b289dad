#pragma once
// Large outputs written the cheapest way the system offers. A run writes
// gigabytes that nobody reads back soon: on Linux they go straight to the
// disk (O_DIRECT) where the file system takes that, which spares the copy
// into fresh page cache that otherwise costs more than the writing itself,
// each block written on a thread of its own while the next one fills.
// Elsewhere they go through stdio, written behind (write_behind.h).
#include <cstddef>
#include <cstdio>
#include <future>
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

    // False with errno set when the bytes could not be written (or, written
    // in the background, the bytes before them).
    bool write(const void* data, std::size_t n) noexcept;
    // Writes what it still holds and leaves the file at its end, for stdio to
    // go on with (append, flush, sync). False with errno set on failure.
    bool finish() noexcept;

  private:
    bool hand_over() noexcept;
    bool wait_for_disk() noexcept;

    std::FILE* file_;
    write_behind behind_;
    struct aligned_free {
        void operator()(char* p) const noexcept;
    };
    // One block fills while the other is written; null when writing through stdio.
    std::unique_ptr<char, aligned_free> blocks_[2];
    int filling_ = 0;
    std::size_t held_ = 0;
    // The other block's write: 0, or the errno it failed with. Declared
    // last, so that it is waited for before the blocks go.
    std::future<int> in_flight_;
};

}  // namespace sheaf::platform
