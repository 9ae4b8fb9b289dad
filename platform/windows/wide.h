#pragma once
// UTF-8 <-> UTF-16 for the Windows side of the platform layer.
#include <string>
#include <string_view>

namespace sheaf::platform {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The system's name for a UTF-8 path: as given while short, in the
// "\\?\" form of its full path beyond the plain form's 260 characters.
std::wstring native_path(const std::string& utf8);

// The errno value closest to a Windows error code, for callers that test errno.
int errno_from_windows(unsigned long error);
// Sets errno from a Windows error code and keeps the code for last_system_error.
void set_errno_from_windows(unsigned long code);

}  // namespace sheaf::platform
