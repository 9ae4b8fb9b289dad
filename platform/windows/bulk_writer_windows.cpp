#include "platform/bulk_writer.h"

namespace sheaf::platform {

// Windows writes through stdio: unbuffered writes there would need the
// sector size of each volume, and the final sync does the rest.
void bulk_writer::aligned_free::operator()(char*) const noexcept {}

bulk_writer::bulk_writer(std::FILE* file) noexcept : file_(file), behind_(file) {}

bulk_writer::~bulk_writer() = default;

bool bulk_writer::write(const void* data, std::size_t n) noexcept {
    if (std::fwrite(data, 1, n, file_) != n) return false;
    behind_.wrote(n);
    return true;
}

bool bulk_writer::finish() noexcept { return true; }

}  // namespace sheaf::platform
