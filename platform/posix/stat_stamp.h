#pragma once
// The stamp of a file from what fstat(2) says of it.
#include <sys/stat.h>

#include "platform/file_stamp.h"

namespace sheaf::platform {

file_stamp stamp_from(const struct stat& st) noexcept;

}  // namespace sheaf::platform
