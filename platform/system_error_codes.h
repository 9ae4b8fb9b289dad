#pragma once
// Inside the platform layer: errno values as system_error.
#include <string>
#include <system_error>

#include "platform/system_error.h"

namespace sheaf::platform {

// The kind of an errno value from a failed call (never trouble::none).
trouble trouble_of_errno(int e);
system_error error_from_errno(int e);
std::string errno_text(int e);

// A std::filesystem error as system_error.
system_error error_of(const std::error_code& ec);

#ifdef _WIN32
system_error error_from_windows(unsigned long code);
#endif

}  // namespace sheaf::platform
