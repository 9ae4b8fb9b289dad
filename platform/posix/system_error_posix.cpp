// System errors on POSIX systems: errno, and the C library's text for it.
#include <cerrno>

#include "platform/system_error_codes.h"

namespace sheaf::platform {

system_error last_system_error() { return error_from_errno(errno); }

std::string system_text(const system_error& error) { return errno_text(static_cast<int>(error.code)); }

}  // namespace sheaf::platform
